#!/usr/bin/env python3
"""Tests of pack.py: the same inputs give the same bytes, and trees that the
stub would refuse (or Windows could not hold) are refused at packing time.

    pack_test.py PACK_PY DEMO_FILES_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

PACK_PY = None
DEMO_FILES = None


RELEASE = ("--product", "qiro_plakor", "--version", "1.10.0")


def run_pack(stub, out, root, *extra, release=RELEASE):
    return subprocess.run([sys.executable, PACK_PY, "--stub", stub, "--out", out, "--root", root, *release, *extra],
                          capture_output=True, text=True)


def entries_of(package):
    """(name, data) of every entry, in stored order."""
    _, payload_offset, payload_size, index_size, _ = struct.unpack("<8sQQQ32s", package[-64:])
    index = package[payload_offset:payload_offset + index_size]
    count, at = struct.unpack_from("<I", index)[0], 4
    data_at = payload_offset + index_size
    entries = []
    for _ in range(count):
        length = struct.unpack_from("<I", index, at)[0]
        name = index[at + 4:at + 4 + length]
        size = struct.unpack_from("<Q", index, at + 4 + length)[0]
        at += 12 + length
        entries.append((name, package[data_at:data_at + size]))
        data_at += size
    return entries


def files_of(root):
    return [os.path.join(folder, n) for folder, _, names in os.walk(root) for n in names]


class PackTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="pack_test_")
        self.stub = os.path.join(self.temp, "stub.exe")
        with open(self.stub, "wb") as stub:
            stub.write(b"MZ stand-in stub\0" * 10)

    def tearDown(self):
        shutil.rmtree(self.temp)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_same_files_give_the_same_bytes_whatever_their_order_and_times(self):
        first = os.path.join(self.temp, "first.exe")
        result = run_pack(self.stub, first, DEMO_FILES, "--sha256-out", first + ".sha256")
        self.assertEqual(result.returncode, 0, result.stderr)

        # A copy of the tree made in reverse order, with other times and modes.
        copy = os.path.join(self.temp, "copy")
        files = []
        for folder, _, names in os.walk(DEMO_FILES):
            files += [os.path.relpath(os.path.join(folder, n), DEMO_FILES) for n in names]
        for relative in sorted(files, reverse=True):
            target = os.path.join(copy, relative)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(DEMO_FILES, relative), target)
            os.utime(target, (1_000_000_000, 1_000_000_000))
            os.chmod(target, 0o600)
        second = os.path.join(self.temp, "second.exe")
        result = run_pack(self.stub, second, copy, "--sha256-out", second + ".sha256")
        self.assertEqual(result.returncode, 0, result.stderr)

        self.assertEqual(self.read(first), self.read(second))
        digest = self.read(first + ".sha256").decode("ascii")
        self.assertRegex(digest, r"^[0-9a-f]{64}\n$")
        self.assertEqual(digest, self.read(second + ".sha256").decode("ascii"))
        self.assertTrue(self.read(first).startswith(self.read(self.stub)))
        self.assertFalse(os.path.exists(first + ".tmp"))

    def test_packages_are_a_multiple_of_eight_bytes_so_signing_adds_no_padding(self):
        # Eight stub sizes cover every remainder; the zero bytes go between
        # stub and payload, where the trailer's payload offset skips them.
        for extra in range(8):
            with self.subTest(stub_size_plus=extra):
                stub = os.path.join(self.temp, f"stub{extra}.exe")
                with open(stub, "wb") as f:
                    f.write(b"MZ stand-in stub" + b"s" * extra)
                out = os.path.join(self.temp, f"aligned{extra}.exe")
                result = run_pack(stub, out, DEMO_FILES)
                self.assertEqual(result.returncode, 0, result.stderr)
                package = self.read(out)
                stub_bytes = self.read(stub)
                self.assertEqual(len(package) % 8, 0)
                magic, payload_offset, payload_size, _, _ = struct.unpack("<8sQQQ32s", package[-64:])
                self.assertEqual(magic, b"QIROPKG1")
                self.assertEqual(payload_offset + payload_size + 64, len(package))
                self.assertTrue(package.startswith(stub_bytes))
                self.assertLess(payload_offset - len(stub_bytes), 8)
                self.assertEqual(package[len(stub_bytes):payload_offset], bytes(payload_offset - len(stub_bytes)))

    def test_refuses_trees_the_stub_would_refuse(self):
        cases = {
            "device name": ["CON.txt"],
            "device name in a folder": ["sub/nul"],
            "trailing dot": ["name."],
            "trailing space": ["name "],
            "colon": ["a:b"],
            "wildcard": ["a*b"],
            "control character": ["a\x01b"],
            "backslash inside a Linux name": ["a\\..\\..\\b"],
            "names differing only in case": ["Readme.txt", "README.TXT"],
            "a file and a folder differing only in case": ["Data", "data/x.bin"],
        }
        for what, names in cases.items():
            with self.subTest(what):
                root = tempfile.mkdtemp(dir=self.temp)
                for name in names:
                    path = os.path.join(root, name)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(b"x")
                out = os.path.join(self.temp, "refused.exe")
                result = run_pack(self.stub, out, root)
                self.assertEqual(result.returncode, 1, what)
                self.assertIn("pack.py: ", result.stderr)
                self.assertFalse(os.path.exists(out), what)
                self.assertFalse(os.path.exists(out + ".tmp"), what)

    def test_writes_the_release_manifest_among_the_sorted_entries(self):
        out = os.path.join(self.temp, "released.exe")
        result = run_pack(self.stub, out, DEMO_FILES)
        self.assertEqual(result.returncode, 0, result.stderr)
        entries = entries_of(self.read(out))
        names = [name for name, _ in entries]
        self.assertEqual(names, sorted(names))
        self.assertIn((b"qiro_release.txt", b"product=qiro_plakor\r\nversion=1.10.0\r\n"), entries)
        self.assertEqual(len(names), len(files_of(DEMO_FILES)) + 1)

    def test_refuses_a_malformed_release_and_a_package_without_one(self):
        cases = {
            "no --version": ("--product", "qiro_plakor"),
            "no --product": ("--version", "1.0.0"),
            "version with a suffix": ("--product", "qiro_plakor", "--version", "1.2-beta"),
            "version with a leading zero": ("--product", "qiro_plakor", "--version", "1.02"),
            "version with a leading v": ("--product", "qiro_plakor", "--version", "v1.2"),
            "version of nine parts": ("--product", "qiro_plakor", "--version", "1.2.3.4.5.6.7.8.9"),
            "version part of ten digits": ("--product", "qiro_plakor", "--version", "1234567890"),
            "empty version": ("--product", "qiro_plakor", "--version", ""),
            "version with a line break": ("--product", "qiro_plakor", "--version", "1.2\n"),
            "product with a space": ("--product", "qiro plakor", "--version", "1.0"),
            "product starting with a dash": ("--product", "-qiro", "--version", "1.0"),
        }
        out = os.path.join(self.temp, "refused.exe")
        for what, release in cases.items():
            with self.subTest(what):
                result = run_pack(self.stub, out, DEMO_FILES, release=release)
                self.assertNotEqual(result.returncode, 0, what)
                self.assertRegex(result.stderr, r"--product|--version")
                self.assertFalse(os.path.exists(out), what)

    def test_refuses_a_tree_that_holds_a_manifest_of_its_own(self):
        for name in ("qiro_release.txt", "QIRO_Release.TXT"):
            with self.subTest(name):
                root = tempfile.mkdtemp(dir=self.temp)
                with open(os.path.join(root, name), "wb") as f:
                    f.write(b"product=qiro_plakor\r\nversion=99\r\n")
                result = run_pack(self.stub, os.path.join(self.temp, "refused.exe"), root)
                self.assertEqual(result.returncode, 1)
                self.assertIn("written by pack.py", result.stderr)

    def test_older_format_for_tests_has_no_manifest(self):
        out = os.path.join(self.temp, "older.exe")
        result = run_pack(self.stub, out, DEMO_FILES, "--without-release-manifest", release=())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(b"qiro_release.txt", [name for name, _ in entries_of(self.read(out))])

    def test_refuses_links_and_missing_folders(self):
        root = os.path.join(self.temp, "tree")
        os.makedirs(root)
        os.symlink("/etc/hostname", os.path.join(root, "link.txt"))
        out = os.path.join(self.temp, "out.exe")
        self.assertEqual(run_pack(self.stub, out, root).returncode, 1)
        self.assertEqual(run_pack(self.stub, out, os.path.join(self.temp, "missing")).returncode, 1)
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    PACK_PY, DEMO_FILES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
