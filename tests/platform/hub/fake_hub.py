#!/usr/bin/env python3
"""A model hub in miniature, on 127.0.0.1, for the hub client's tests.

Serves ROOT/<owner>/<name>/<file> at /<owner>/<name>/resolve/<revision>/<file>
with the headers the real hub sends: X-Repo-Commit, and the file's hash as
its ETag (git's sha1 for small files; for large ones a redirect to /lfs/
with X-Linked-Etag, the sha256, and X-Linked-Size). Prints its port, then
logs each request to ROOT/requests.log.

  --break-after N   the first download of a large file stops after N bytes
  --damage FILE     FILE's bytes are served with one changed, under the
                    hash of the right ones
"""
import argparse
import hashlib
import http.server
import os
import sys

LARGE = 1000
COMMIT = "0123456789abcdef0123456789abcdef01234567"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--break-after", type=int, default=-1)
    parser.add_argument("--damage", default="")
    options = parser.parse_args()
    broken = set()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def log(self):
            with open(os.path.join(options.root, "requests.log"), "a") as log:
                log.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Range", "")))

        def lookup(self):
            parts = self.path.split("/")
            if len(parts) >= 6 and parts[3] == "resolve":
                path = os.path.join(options.root, parts[1], parts[2], *parts[5:])
                if os.path.isfile(path):
                    return path, "/".join(parts[5:])
            return None, None

        def answer(self, body):
            self.log()
            if self.path.startswith("/lfs/"):
                name = self.path[len("/lfs/"):]
                for folder, _, files in os.walk(options.root):
                    for file in files:
                        path = os.path.join(folder, file)
                        data = open(path, "rb").read()
                        if hashlib.sha256(data).hexdigest() == name:
                            return self.send_file(data, file, body, lfs=True)
                return self.missing("EntryNotFound")
            path, file = self.lookup()
            if path is None:
                return self.missing("RepoNotFound")
            data = open(path, "rb").read()
            if len(data) > LARGE:
                sha256 = hashlib.sha256(data).hexdigest()
                self.send_response(302)
                self.send_header("Location", "/lfs/" + sha256)
                self.send_header("X-Repo-Commit", COMMIT)
                self.send_header("X-Linked-Etag", '"%s"' % sha256)
                self.send_header("X-Linked-Size", str(len(data)))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            sha1 = hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()
            self.send_file(data, file, body, etag=sha1)

        def send_file(self, data, file, body, etag=None, lfs=False):
            served = data
            if file == options.damage:
                served = bytes([data[0] ^ 1]) + data[1:]
            start = 0
            ranged = self.headers.get("Range", "")
            if ranged.startswith("bytes=") and ranged.endswith("-"):
                start = int(ranged[len("bytes="):-1])
                self.send_response(206)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
            else:
                self.send_response(200)
            if etag:
                self.send_header("ETag", '"%s"' % etag)
                self.send_header("X-Repo-Commit", COMMIT)
            self.send_header("Content-Length", str(len(served) - start))
            self.end_headers()
            if not body:
                return
            if lfs and options.break_after >= 0 and file not in broken:
                broken.add(file)
                self.wfile.write(served[start:start + options.break_after])
                self.wfile.flush()
                self.close_connection = True
                return
            self.wfile.write(served[start:])

        def missing(self, code):
            self.send_response(404)
            self.send_header("X-Error-Code", code)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_HEAD(self):
            self.answer(False)

        def do_GET(self):
            self.answer(True)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
