#!/usr/bin/env bash
# Signing with a throw-away self-signed certificate made here: the programs
# (scripts/sign-windows), then an installer made by makensis that signs its
# uninstaller and itself; every signed file passes `osslsigncode verify`. A
# wrong password or certificate path fails with one line and leaves the files
# as they were.
# Usage: sign_and_verify.sh BIN_DIR SOURCE_DIR MAKENSIS VERSION VERSION4
set -euo pipefail
bin=$1 src=$2 makensis=$3 version=$4 version4=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 \
  -subj "/CN=Vorlo throw-away test signer" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=digitalSignature" 2>/dev/null
printf 'throw-away %s\n' "$RANDOM$RANDOM" > pass
openssl pkcs12 -export -inkey key.pem -in cert.pem -out signer.pfx -passout file:pass
export VORLO_SIGN_PFX=$work/signer.pfx VORLO_SIGN_PASS_FILE=$work/pass
unset VORLO_SIGN_TIMESTAMP_URL

mkdir programs signed-by-makensis
for p in traylink traylinkw cfgpush cfgpushw; do cp "$bin/$p.exe" programs/; done
cp -r programs originals

# A wrong password, a wrong path: one line, status 1, every file as it was.
printf 'not the password\n' > wrong
for bad in "VORLO_SIGN_PASS_FILE=$work/wrong" "VORLO_SIGN_PFX=$work/missing.pfx"; do
  if out=$(env "$bad" bash "$src/scripts/sign-windows" programs/*.exe 2>&1); then
    fail "$bad: signing succeeded"
  fi
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "$bad: not one line: $out"
  echo "$bad -> $out"
  diff -r originals programs >/dev/null || fail "$bad: a program changed"
  [ -z "$(ls programs | grep -v '\.exe$' || true)" ] || fail "$bad: left $(ls programs)"
done

bash "$src/scripts/sign-windows" programs/*.exe

# makensis through the build's wrapper gets the signing command...
wrapped=$("$src/cmake/windows/makensis-signed" echo)
[ "$wrapped" = "-DSIGN=$src/scripts/sign-windows" ] || fail "makensis-signed passed '$wrapped'"
[ -z "$(env -u VORLO_SIGN_PFX "$src/cmake/windows/makensis-signed" echo)" ] ||
  fail "makensis-signed signs without a certificate"
# ...which here also keeps a copy of each file it signed: the uninstaller
# exists only inside the installer.
cat > keep-signed <<KEEP
set -e
bash "$src/scripts/sign-windows" "\$1"
cp "\$1" "$work/signed-by-makensis/\$(ls "$work/signed-by-makensis" | wc -l).exe"
KEEP
"$makensis" -V2 -WX "-DSIGN=$work/keep-signed" "-DVERSION=$version" "-DVERSION4=$version4" \
  "-DBIN_DIR=$work/programs" "-DSOURCE_DIR=$src" "-DLICENSE_FILE=$src/LICENSE" \
  "-DOUT_FILE=$work/vorlo-setup.exe" \
  "$src/packaging/windows/vorlo.nsi" >makensis.log 2>&1 || { cat makensis.log; fail "makensis"; }
[ "$(ls signed-by-makensis | wc -l)" -eq 2 ] || fail "makensis signed $(ls signed-by-makensis | wc -l) files, not 2"
cmp -s signed-by-makensis/1.exe vorlo-setup.exe || fail "the installer signed last is not the one written"
cmp -s signed-by-makensis/0.exe vorlo-setup.exe && fail "the first file signed is the installer, not its uninstaller"

for f in programs/*.exe vorlo-setup.exe signed-by-makensis/0.exe; do
  if out=$(osslsigncode verify -in "$f" -CAfile cert.pem 2>&1) && grep -q "Succeeded" <<<"$out"; then
    echo "verified: $f ($(grep -m1 'Message digest algorithm' <<<"$out" | sed 's/.*: *//'))"
    grep -q "Message digest algorithm *: *SHA256" <<<"$out" || fail "$f: not SHA-256"
  else
    printf '%s\n' "$out"
    fail "$f does not verify"
  fi
done
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all signed files verify"
