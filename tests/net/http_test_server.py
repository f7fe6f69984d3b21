#!/usr/bin/env python3
"""A loopback HTTP server for the download tests, with TLS listeners of its own.

Usage: http_test_server.py <work folder> <file root>

Makes a test CA and four server certificates in the work folder with the openssl command line
(good: localhost and 127.0.0.1 from the test CA; one from an unknown CA; one for another host;
one expired), starts a plain listener and one TLS listener per certificate on free ports, and
prints one line: "PORTS <http> <good> <unknown-ca> <wrong-host> <expired>". It ends when its
standard input closes. The plain listener also answers as an HTTP proxy for any host.

Paths (the last element is only a file name for the client):
  /ok/<name>          a short text with its length
  /files/<name>       a file of the root folder
  /nul/<name>         a text with a NUL byte inside
  /404/<name>         404
  /500/<name>         500
  /redirect/<name>    302 to /ok/redirected.txt
  /loop/<name>        302 to itself
  /to-http/<name>     302 to the plain listener's /ok/<name>
  /chunked/<name>     a chunked body without a length
  /slow/<name>        a length of 100000, 10 bytes, then nothing for a long time
  /cut/<name>         a length of 1000, 100 bytes, then the connection closes
  /endless/<name>     a chunked body that never ends
  /echo/<name>        (POST) "type=<Content-Type>;body=<body>"; (GET) "path=<path>" and the request headers
"""

import http.server
import os
import ssl
import subprocess
import sys
import threading
import time

OK_TEXT = b"hello from the test server\n"


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(folder, name):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".pem", "-subj", "/CN=" + name, "-days", "2",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    db = os.path.join(folder, name + "-db")
    os.makedirs(db, exist_ok=True)
    open(os.path.join(db, "index.txt"), "w").close()
    with open(os.path.join(db, "serial"), "w") as f:
        f.write("1000\n")
    with open(os.path.join(folder, name + ".cnf"), "w") as f:
        f.write(f"""[ca]
default_ca = test_ca
[test_ca]
database = {db}/index.txt
new_certs_dir = {db}
serial = {db}/serial
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
""")


def make_server_cert(folder, ca, name, host_names, dates):
    alt = ",".join(("IP:" if h[0].isdigit() else "DNS:") + h for h in host_names)
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + host_names[0],
            "-addext", "subjectAltName=" + alt, cwd=folder)
    openssl("ca", "-batch", "-notext", "-config", ca + ".cnf", "-cert", ca + ".pem", "-keyfile", ca + ".key",
            "-in", name + ".csr", "-out", name + ".pem", *dates, cwd=folder)


def make_certificates(folder):
    make_ca(folder, "ca")
    make_ca(folder, "other-ca")
    now = ["-days", "2"]
    past = ["-startdate", "20200101000000Z", "-enddate", "20200201000000Z"]
    make_server_cert(folder, "ca", "good", ["localhost", "127.0.0.1"], now)
    make_server_cert(folder, "other-ca", "unknown-ca", ["localhost", "127.0.0.1"], now)
    make_server_cert(folder, "ca", "wrong-host", ["other.example", "10.9.8.7"], now)
    make_server_cert(folder, "ca", "expired", ["localhost", "127.0.0.1"], past)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    plain_port = 0

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def send_chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))

    def route(self):
        path = self.path
        if path.startswith("http://"):   # asked as a proxy: the same paths on any host
            path = "/" + path.split("/", 3)[3]
        parts = path.split("?")[0].split("/")
        return parts[1] if len(parts) > 1 else "", parts[-1]

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.send_body(200, b"type=" + self.headers.get("Content-Type", "").encode() + b";body=" + body)

    def do_GET(self):
        kind, name = self.route()
        try:
            getattr(self, "get_" + kind.replace("-", "_"), self.get_unknown)(name)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def get_unknown(self, name):
        self.send_body(404, b"not found")

    def get_ok(self, name):
        self.send_body(200, OK_TEXT)

    def get_files(self, name):
        path = os.path.join(self.root, os.path.basename(name))
        if not os.path.isfile(path):
            return self.send_body(404, b"no such file")
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        with open(path, "rb") as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                self.wfile.write(block)

    def get_nul(self, name):
        self.send_body(200, b"before\0after")

    def get_404(self, name):
        self.send_body(404, b"missing")

    def get_500(self, name):
        self.send_body(500, b"broken")

    def get_redirect(self, name):
        self.redirect("/ok/redirected.txt")

    def get_loop(self, name):
        self.redirect(self.path)

    def get_to_http(self, name):
        self.redirect(f"http://127.0.0.1:{self.plain_port}/ok/{name}")

    def get_echo(self, name):
        self.send_body(200, ("path=" + self.path + "\n" + str(self.headers)).encode())

    def get_chunked(self, name):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for piece in (b"first ", b"second ", b"third\n"):
            self.send_chunk(piece)
        self.wfile.write(b"0\r\n\r\n")

    def get_slow(self, name):
        self.send_response(200)
        self.send_header("Content-Length", "100000")
        self.end_headers()
        self.wfile.write(b"0123456789")
        self.wfile.flush()
        time.sleep(30)

    def get_cut(self, name):
        self.send_response(200)
        self.send_header("Content-Length", "1000")
        self.end_headers()
        self.wfile.write(b"x" * 100)
        self.wfile.flush()
        self.close_connection = True

    def get_endless(self, name):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        block = b"e" * 65536
        while True:
            self.send_chunk(block)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass   # refused handshakes and dropped connections are what some tests do


def serve(certificate_folder=None, name=None):
    server = Server(("127.0.0.1", 0), Handler)
    if name:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(certificate_folder, name + ".pem"),
                                os.path.join(certificate_folder, name + ".key"))
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    folder, Handler.root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    make_certificates(folder)
    Handler.plain_port = serve()
    ports = [Handler.plain_port] + [serve(folder, n) for n in ("good", "unknown-ca", "wrong-host", "expired")]
    print("PORTS", *ports, flush=True)
    sys.stdin.read()   # the test program holds the other end
    os._exit(0)


if __name__ == "__main__":
    main()
