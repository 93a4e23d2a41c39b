#!/usr/bin/env bash
# thread_local_destructors.sh OBJDUMP PROGRAM.exe...
# Fails when a program registers a destructor for a thread-local object. With
# this tool chain a thread's thread-local storage is freed before the
# destructors of its thread-local objects run, so such a destructor works on
# freed memory whenever a thread ends (the diagnostics report's steps end all
# the time). Thread-local objects of ours are plain values and pointers.
set -euo pipefail
objdump=$1
shift
status=0
for program in "$@"; do
  listing=$("$objdump" -d "$program")
  # A program without its symbols would pass unseen.
  if ! grep -q '<main>:\|<WinMain>:\|<wWinMain>:\|<wmain>:' <<<"$listing"; then
    echo "$program: no symbols to look for the registration in" >&2
    status=1
    continue
  fi
  registering=$(awk '/^[0-9a-f]+ <.*>:$/ { f = $2 } /call.*<__cxa_thread_atexit>/ { print f }' \
    <<<"$listing" | sort -u)
  if [ -n "$registering" ]; then
    echo "$program: thread-local objects with destructors in:" >&2
    c++filt <<<"$registering" | sed 's/^/  /' >&2
    status=1
  fi
done
exit $status
