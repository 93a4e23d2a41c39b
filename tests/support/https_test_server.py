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
"""
import http.server
import os
import signal
import ssl
import subprocess
import sys
import time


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


def serve(d):
    os.makedirs(f"{d}/www", exist_ok=True)
    make_certificates(d)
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

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(f"{d}/server.pem", f"{d}/server.key")
    server.socket = context.wrap_socket(server.socket, server_side=True)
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
    deadline = time.monotonic() + 30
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
