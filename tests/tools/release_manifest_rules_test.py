#!/usr/bin/env python3
"""The publishing tools read and write release manifests by the downloader's
rules: the table in tests/shared/release_manifest_cases.txt, which the C++
reader's test reads too, decides for qiro-publish's reader
(package_layout.py) and for the manifests pack.py writes; a package holding
the manifest under another letter case, or twice, is refused before signing.

    release_manifest_rules_test.py PACK_PY PUBLISH_DIR CASES
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shared_tables import case_rows, load  # noqa: E402

pack = package_layout = None
CASES = None


def shared_cases():
    """(what, (product, version) or None, bytes) for every row."""
    return [(what, (product, version) if product else None, bytes.fromhex(data))
            for what, product, version, data in case_rows(CASES)]


class SharedTable(unittest.TestCase):
    def test_the_publishers_reader_agrees_with_the_downloader(self):
        cases = shared_cases()
        self.assertGreater(len(cases), 0)
        for what, expected, data in cases:
            with self.subTest(what):
                self.assertEqual(package_layout.parse_release_manifest(data), expected)

    def test_pack_writes_only_manifests_the_downloader_reads(self):
        for what, expected, data in shared_cases():
            with self.subTest(what):
                if expected is not None:
                    written = pack.release_manifest(*expected)
                    self.assertEqual(package_layout.parse_release_manifest(written), expected)
                    continue
                # A refused row that is only a product line and a version
                # line: the values themselves are malformed, and pack.py
                # must refuse to write them.
                lines = data.split(b"\r\n")
                if (len(lines) == 3 and lines[2] == b"" and lines[0].startswith(b"product=")
                        and lines[1].startswith(b"version=")):
                    product = lines[0][len(b"product="):].decode("ascii")
                    version = lines[1][len(b"version="):].decode("ascii")
                    with self.assertRaises(pack.PackError):
                        pack.release_manifest(product, version)


class ManifestEntry(unittest.TestCase):
    """package_layout.release on packages packed here behind a stand-in stub."""

    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="manifest_rules_")
        self.stub = os.path.join(self.temp, "stub.bin")
        with open(self.stub, "wb") as f:
            f.write(b"MZ stand-in stub\n")
        self.file = os.path.join(self.temp, "readme.txt")
        with open(self.file, "wb") as f:
            f.write(b"hello\r\n")

    def tearDown(self):
        shutil.rmtree(self.temp)

    def packed(self, entries, manifest=b"product=qiro_plakor\r\nversion=1.0.0\r\n"):
        out = os.path.join(self.temp, "qiro_plakor.exe")
        pack.pack(self.stub, out, entries, manifest, [], False)
        return out

    def test_reads_the_one_manifest(self):
        self.assertEqual(package_layout.release(self.packed([(b"readme.txt", self.file)])), ("qiro_plakor", "1.0.0"))

    def test_refuses_what_the_stub_or_the_downloader_refuses(self):
        manifest_file = os.path.join(self.temp, "manifest.txt")
        with open(manifest_file, "wb") as f:
            f.write(b"product=qiro_plakor\r\nversion=9.0.0\r\n")
        cases = [
            ("both cases: the stub stops with 'stored twice'", [(b"QIRO_RELEASE.TXT", manifest_file)],
             b"product=qiro_plakor\r\nversion=1.0.0\r\n", "two release manifests"),
            ("only another case: the downloader finds none", [(b"QIRO_RELEASE.TXT", manifest_file)], None,
             "stored as"),
            ("CR only", [], b"product=qiro_plakor\rversion=1.0.0\r", "malformed"),
            ("CR CR LF", [], b"product=qiro_plakor\r\r\nversion=1.0.0\r\r\n", "malformed"),
            ("no equals sign", [], b"product=qiro_plakor\r\nversion=1.0.0\r\nhello\r\n", "malformed"),
            ("above 4 KiB", [], b"product=qiro_plakor\r\nversion=1.0.0\r\nnote=" + b"x" * 4096 + b"\r\n",
             "too large"),
        ]
        for what, entries, manifest, reason in cases:
            with self.subTest(what):
                with self.assertRaises(package_layout.LayoutError) as refused:
                    package_layout.release(self.packed([(b"readme.txt", self.file)] + entries, manifest))
                self.assertIn(reason, str(refused.exception))


if __name__ == "__main__":
    pack = load("pack", sys.argv[1])
    package_layout = load("package_layout", os.path.join(sys.argv[2], "package_layout.py"))
    CASES = sys.argv[3]
    unittest.main(argv=sys.argv[:1])
