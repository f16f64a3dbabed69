#!/usr/bin/env python3
"""squid_server.py runs squid from a folder its user cannot enter (a
checkout under a private home or a `mktemp -d` folder): squid writes to a
run folder of its own, the logs come back to the caller's folder and the
run folder goes; a start that fails shows squid's own words.

    squid_server_test.py SQUID_SERVER_PY
"""
import http.server
import importlib.util
import os
import shutil
import socket
import sys
import tempfile
import threading
import unittest
import urllib.request

squid_server = None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class QuietHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"through squid\n"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class SquidFromAPrivateFolder(unittest.TestCase):
    def setUp(self):
        # As mktemp -d makes it: mode 0700, owned by the caller.
        self.private = tempfile.mkdtemp(prefix="squid_server_test_")
        os.chmod(self.private, 0o700)
        self.work = os.path.join(self.private, "checkout", "build", "squid")
        self.origin = http.server.HTTPServer(("127.0.0.1", 0), QuietHandler)
        threading.Thread(target=self.origin.serve_forever, daemon=True).start()

    def tearDown(self):
        self.origin.shutdown()
        self.origin.server_close()
        shutil.rmtree(self.private)

    def test_relays_and_leaves_its_logs_in_the_callers_folder(self):
        squid = squid_server.SquidServer(self.work, free_port(), hosts={"qiro-dist.invalid": "127.0.0.1"})
        squid.start()
        try:
            run_dir = squid.run_dir
            opener = urllib.request.build_opener(
                urllib.request.ProxyHandler({"http": f"http://127.0.0.1:{squid.port}"}))
            url = f"http://qiro-dist.invalid:{self.origin.server_port}/package"
            with opener.open(url, timeout=20) as answer:
                self.assertEqual(answer.read(), b"through squid\n")
        finally:
            squid.stop()
        self.assertFalse(os.path.exists(run_dir), run_dir)
        self.assertIn("TCP_MISS/200", squid.access_log())
        with open(os.path.join(self.work, "access.log"), encoding="utf-8") as log:
            self.assertIn(url, log.read())

    @unittest.skipUnless(os.geteuid() == 0, "squid drops to its own user only when started as root")
    def test_a_failed_start_shows_squids_words_and_leaves_no_run_folder(self):
        # A run folder under a parent that squid's user cannot enter.
        saved = squid_server.RUN_FOLDER_PARENT
        squid_server.RUN_FOLDER_PARENT = self.private
        try:
            squid = squid_server.SquidServer(self.work, free_port())
            with self.assertRaises(squid_server.SquidError) as failed:
                squid.start()
        finally:
            squid_server.RUN_FOLDER_PARENT = saved
        self.assertIn("FATAL: Cannot open", str(failed.exception))
        self.assertEqual([n for n in os.listdir(self.private) if n.startswith("qiro-squid-")], [])


if __name__ == "__main__":
    spec = importlib.util.spec_from_file_location("squid_server", sys.argv[1])
    squid_server = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(squid_server)
    unittest.main(argv=sys.argv[:1])
