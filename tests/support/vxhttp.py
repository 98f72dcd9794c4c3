"""A small HTTP responder on 127.0.0.1 for end-to-end tests of code that
queries web servers (Python 3 standard library only).

    with Responder(lambda path: (200, "body")) as r:
        r.port, r.paths   # the port; every path asked for, in order

A handler may answer (status, body, False): the answer does not say how
long it is, and body may then be any iterable of texts, sent one after the
other until it ends or the client hangs up (an endless one is a repository
that never stops sending).

password_authority(expected) is an authority that offers "md5" and knows
joe, whose answer it accepts when its hash is expected[0] (filled in by
the test once it has seen the salt).
"""

import http.server
import threading


class Responder:
    def __init__(self, handler):
        self.handler = handler
        self.paths = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.paths.append(self.path)
                answer = outer.handler(self.path)
                status, body = answer[0], answer[1]
                self.send_response(status)
                if len(answer) < 3 or answer[2]:
                    data = body.encode("latin-1")
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                    return
                self.end_headers()
                try:
                    for piece in ([body] if isinstance(body, str) else body):
                        self.wfile.write(piece.encode("latin-1"))
                except (BrokenPipeError, ConnectionResetError):
                    pass

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()
        return False


def password_authority(expected):
    def answer(path):
        if path == "/velmauth/0.1/?query=methods":
            return 200, "methods md5 bmd5\n"
        if path.startswith("/velmauth/0.1/?query=params&method=md5"):
            return 200, "prefix \nsuffix \n"
        if path.startswith("/velmauth/0.1/?query=check&method=md5&user=joe&"):
            return (200, "PASSWORD_OK\n") if ("&hash=" + expected[0]) in path else (200, "PASSWORD_FAIL\n")
        return 404, "unknown"
    return Responder(answer)
