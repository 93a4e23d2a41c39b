#!/usr/bin/env python3
"""A local HTTPS server for the release-check tests.

  https_test_server.py serve DIR   makes a test authority and a certificate for
                                   localhost in DIR, serves DIR/www, prints the
                                   port on the first line, runs until ended
  https_test_server.py start DIR   the same in the background; returns once the
                                   port is in DIR/port (the pid is in DIR/pid)
  https_test_server.py stop DIR    ends the server that start left running

The file "delay" in DIR/www makes every answer wait that many seconds; the file
"location" turns every answer to /version.json into a redirect to the address
it holds.

Beside the main server, one server per faulty certificate or protocol serves
the same DIR/www on a port of its own; DIR/ports lists them, "NAME PORT" a
line, before the main port is printed. CASES below says what each one is.
"""
import http.server
import os
import signal
import ssl
import subprocess
import sys
import threading
import time
import warnings

# name: (extensions of the server's certificate, validity, issuer, TLS versions)
#   validity: None for two days from now, or (start, end) in the openssl ca form
#   issuer: "ca" (the test authority), "notca" (a certificate of the test
#   authority that is no authority itself), "self" (self-signed)
LOCALHOST = "subjectAltName=DNS:localhost\n"
SERVER_AUTH = LOCALHOST + "extendedKeyUsage=serverAuth\n"
CASES = {
    "good": (SERVER_AUTH, None, "ca", "modern"),
    "codesigning": (LOCALHOST + "extendedKeyUsage=codeSigning\n", None, "ca", "modern"),
    "clientauth": (LOCALHOST + "extendedKeyUsage=clientAuth\n", None, "ca", "modern"),
    "tls11": (SERVER_AUTH, None, "ca", "old"),
    "expired": (SERVER_AUTH, ("20200101000000Z", "20200102000000Z"), "ca", "modern"),
    "notyetvalid": (SERVER_AUTH, ("20350101000000Z", "20360101000000Z"), "ca", "modern"),
    "wrongname": ("subjectAltName=DNS:wrong.vorlo.test\nextendedKeyUsage=serverAuth\n", None,
                  "ca", "modern"),
    "selfsigned": (SERVER_AUTH, None, "self", "modern"),
    "notca": (SERVER_AUTH, None, "notca", "modern"),
}

CA_CONFIG = """[ca]
default_ca = test
[test]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
"""


def make_certificates(d):
    def run(*args):
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes", "-days", "2", "-subj", "/CN=VorloTestCA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-subj", "/CN=localhost", "-keyout", f"{d}/server.key", "-out", f"{d}/server.csr")
    with open(f"{d}/ext.cnf", "w") as f:
        f.write("subjectAltName=DNS:localhost\n")
    run("openssl", "x509", "-req", "-days", "2", "-in", f"{d}/server.csr", "-CA", f"{d}/ca.pem",
        "-CAkey", f"{d}/ca.key", "-CAcreateserial", "-extfile", f"{d}/ext.cnf",
        "-out", f"{d}/server.pem")


def make_case_certificates(d):
    """DIR/cases/NAME.pem per case (the chain the server sends); one key,
    DIR/cases/case.key, serves them all."""
    c = f"{d}/cases"
    os.makedirs(c, exist_ok=True)

    def run(*args):
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       cwd=c)

    with open(f"{c}/ca.cnf", "w") as f:
        f.write(CA_CONFIG)
    open(f"{c}/index.txt", "w").close()
    with open(f"{c}/serial", "w") as f:
        f.write("1000\n")

    def sign(name, ext, issuer_pem, issuer_key, validity=None):
        with open(f"{c}/{name}.ext", "w") as f:
            f.write("[ext]\n" + ext)
        dates = ["-days", "2"] if validity is None else ["-startdate", validity[0],
                                                         "-enddate", validity[1]]
        run("openssl", "ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", issuer_pem,
            "-keyfile", issuer_key, "-in", f"{name}.csr", "-out", f"{name}.crt",
            "-extfile", f"{name}.ext", "-extensions", "ext", *dates)

    def request(name, cn):
        run("openssl", "req", "-new", "-key", "case.key", "-subj", f"/CN={cn}",
            "-out", f"{name}.csr")

    run("openssl", "genpkey", "-algorithm", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-out", "case.key")
    # An issuer that the test authority made, but not as an authority.
    request("notca-issuer", "VorloTestNotAnAuthority")
    sign("notca-issuer", "basicConstraints=critical,CA:FALSE\n", f"{d}/ca.pem", f"{d}/ca.key")
    for name, (ext, validity, issuer, _) in CASES.items():
        if issuer == "self":
            run("openssl", "req", "-x509", "-new", "-key", "case.key", "-days", "2",
                "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                "-addext", "extendedKeyUsage=serverAuth", "-out", f"{name}.pem")
            continue
        request(name, "wrong.vorlo.test" if name == "wrongname" else "localhost")
        if issuer == "notca":
            sign(name, ext, "notca-issuer.crt", "case.key", validity)
            chain = [f"{c}/{name}.crt", f"{c}/notca-issuer.crt"]
        else:
            sign(name, ext, f"{d}/ca.pem", f"{d}/ca.key", validity)
            chain = [f"{c}/{name}.crt"]
        with open(f"{c}/{name}.pem", "w") as out:
            for part in chain:
                with open(part) as f:
                    out.write(f.read())


def tls_context(chain, key, versions):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(chain, key)
    if versions == "old":
        # TLS 1.0 and 1.1 only; the library offers them only at its lowest
        # security level.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = ssl.TLSVersion.TLSv1
            context.maximum_version = ssl.TLSVersion.TLSv1_1
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
    return context


def serve(d):
    os.makedirs(f"{d}/www", exist_ok=True)
    make_certificates(d)
    make_case_certificates(d)
    root = f"{d}/www"

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kw):
            super().__init__(*args, directory=root, **kw)

        def log_message(self, *args):
            pass

        def do_GET(self):
            delay = os.path.join(root, "delay")
            if os.path.exists(delay):
                time.sleep(float(open(delay).read()))
            location = os.path.join(root, "location")
            if os.path.exists(location) and self.path == "/version.json":
                self.send_response(302)
                self.send_header("Location", open(location).read())
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            super().do_GET()

    def https_server(context):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        server.socket = context.wrap_socket(server.socket, server_side=True)
        return server

    ports = []
    for name, (_, _, _, versions) in CASES.items():
        case = https_server(tls_context(f"{d}/cases/{name}.pem", f"{d}/cases/case.key",
                                        versions))
        threading.Thread(target=case.serve_forever, daemon=True).start()
        ports.append(f"{name} {case.server_address[1]}\n")
    with open(f"{d}/ports.new", "w") as f:
        f.writelines(ports)
    os.replace(f"{d}/ports.new", f"{d}/ports")

    server = https_server(tls_context(f"{d}/server.pem", f"{d}/server.key", "modern"))
    print(server.server_address[1], flush=True)
    server.serve_forever()


def start(d):
    os.makedirs(d, exist_ok=True)
    stop(d)
    port_file = f"{d}/port"
    with open(port_file + ".new", "w") as out:
        proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", d],
                                stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                start_new_session=True)
    with open(f"{d}/pid", "w") as f:
        f.write(str(proc.pid))
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline:
        with open(port_file + ".new") as f:
            text = f.read()
        if text.endswith("\n"):
            os.replace(port_file + ".new", port_file)
            return 0
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    stop(d)
    sys.exit("https_test_server: the server did not start")


def stop(d):
    try:
        with open(f"{d}/pid") as f:
            pid = int(f.read())
        os.kill(pid, signal.SIGTERM)
    except (OSError, ValueError):
        pass
    for name in ("pid", "port"):
        try:
            os.remove(f"{d}/{name}")
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("serve", "start", "stop"):
        sys.exit(__doc__)
    action, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    sys.exit({"serve": serve, "start": start, "stop": stop}[action](folder))
