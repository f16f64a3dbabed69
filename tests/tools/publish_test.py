#!/usr/bin/env python3
"""Tests of qiro-publish: it signs a package so that it still unpacks, checks
the signature, prints the signer and the digest, and fails clearly (leaving
no output file) when anything is wrong.

    publish_test.py QIRO_PUBLISH PKI_DIR UNSIGNED_PACKAGE STUB PACK_PY

UNSIGNED_PACKAGE is release 1.0.0 of qiro_plakor; STUB a program that is
no package; PACK_PY the packer, for packages made here.
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

PUBLISH = PKI = PACKAGE = STUB = PACK_PY = None
RELEASE = ["--product", "qiro_plakor", "--version", "1.0.0"]
DEMO_PUBLISHER = "キロプラコル デモ配布元"
PASSWORD = "pfx-Passw0rd-§"
MOMENT_IN_2020 = "1590000000"


def pki(name):
    return os.path.join(PKI, name)


def publish(*args, release=RELEASE):
    return subprocess.run([sys.executable, PUBLISH, *args, *release], capture_output=True, text=True,
                          encoding="utf-8")


def security_directory(data):
    pe_at = struct.unpack_from("<I", data, 0x3C)[0]
    magic = struct.unpack_from("<H", data, pe_at + 24)[0]
    entry = pe_at + 24 + (96 if magic == 0x10B else 112) + 8 * 4
    return entry, struct.unpack_from("<II", data, entry)


def osslsigncode_verify(path, *args):
    tool = os.environ.get("QIRO_OSSLSIGNCODE", "osslsigncode")
    return subprocess.run([tool, "verify", "-in", path, *args], capture_output=True, text=True, errors="replace")


class PublishTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="publish_test_")
        self.out = os.path.join(self.temp, "out", "qiro_plakor.exe")

    def tearDown(self):
        shutil.rmtree(self.temp)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def write(self, name, data):
        path = os.path.join(self.temp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def make_pfx(self, name, password):
        password_file = self.write(name + ".password", (password + "\n").encode("utf-8"))
        pfx = os.path.join(self.temp, name + ".pfx")
        subprocess.run(["openssl", "pkcs12", "-export", "-in", pki(name + ".crt"), "-inkey", pki(name + ".key"),
                        "-out", pfx, "-passout", "file:" + password_file], check=True, capture_output=True)
        return pfx, password_file

    @staticmethod
    def shifted_payload(package):
        """A well-formed package one byte longer: one more zero byte after
        the stub, as a packer that does not align would leave it."""
        magic, offset, size, index_size, digest = struct.unpack("<8sQQQ32s", package[-64:])
        return (package[:offset] + b"\0" + package[offset:-64] +
                struct.pack("<8sQQQ32s", magic, offset + 1, size, index_size, digest))

    def assert_signed_package(self, result, signer):
        """Two lines naming the signer and the output's digest; the output is
        the package with its checksum and security entry filled in and the
        certificate table right behind the trailer."""
        self.assertEqual(result.returncode, 0, result.stderr)
        signed = self.read(self.out)
        self.assertEqual(result.stdout, f"signer: {signer}\nrelease: qiro_plakor 1.0.0\n"
                                        f"sha256: {hashlib.sha256(signed).hexdigest()}\n")
        unsigned = self.read(PACKAGE)
        entry, (table_at, table_size) = security_directory(signed)
        self.assertEqual(table_at, len(unsigned))
        self.assertEqual(table_at + table_size, len(signed))
        pe_at = struct.unpack_from("<I", signed, 0x3C)[0]
        checksum = pe_at + 24 + 64
        changed = [i for i in range(len(unsigned)) if signed[i] != unsigned[i]]
        allowed = set(range(checksum, checksum + 4)) | set(range(entry, entry + 8))
        self.assertTrue(set(changed) <= allowed, f"bytes changed outside checksum and security entry: {changed}")
        self.assertEqual(os.listdir(os.path.dirname(self.out)), ["qiro_plakor.exe"], "no work files left")
        return signed

    def test_signs_with_pem_files_and_the_signature_verifies(self):
        result = publish("--in", PACKAGE, "--out", self.out, "--cert", pki("demo_publisher.crt"),
                         "--key", pki("demo_publisher.key"), "--ca-file", pki("demo_root.crt"))
        self.assert_signed_package(result, DEMO_PUBLISHER)
        check = osslsigncode_verify(self.out, "-CAfile", pki("demo_root.crt"))
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_signs_with_a_pfx_and_never_shows_its_password(self):
        pfx, password_file = self.make_pfx("other_publisher", PASSWORD)
        result = publish("--in", PACKAGE, "--out", self.out, "--pfx", pfx, "--pfx-password-file", password_file,
                         "--ca-file", pki("demo_root.crt"))
        self.assert_signed_package(result, "Other Publisher KK")
        self.assertNotIn(PASSWORD, result.stdout + result.stderr)

    def test_time_stamp_keeps_an_expired_certificates_signature_valid(self):
        result = publish("--in", PACKAGE, "--out", self.out, "--cert", pki("expired_publisher.crt"),
                         "--key", pki("expired_publisher.key"), "--ca-file", pki("demo_root.crt"),
                         "--tsa-cert", pki("demo_tsa.crt"), "--tsa-key", pki("demo_tsa.key"),
                         "--tsa-time", MOMENT_IN_2020)
        self.assert_signed_package(result, DEMO_PUBLISHER)
        check = osslsigncode_verify(self.out, "-CAfile", pki("demo_root.crt"), "-TSA-CAfile", pki("demo_root.crt"))
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn("Timestamp time: May 20 18:40:00 2020 GMT", check.stdout)

    def test_expired_certificate_without_time_stamp_needs_an_explicit_verify_time(self):
        args = ["--in", PACKAGE, "--out", self.out, "--cert", pki("expired_publisher.crt"),
                "--key", pki("expired_publisher.key"), "--ca-file", pki("demo_root.crt")]
        refused = publish(*args)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("certificate has expired", refused.stderr)
        self.assertFalse(os.path.exists(self.out))
        self.assert_signed_package(publish(*args, "--verify-time", MOMENT_IN_2020), DEMO_PUBLISHER)

    def test_signature_that_does_not_follow_the_trailer_is_refused(self):
        # A signing tool that leaves bytes between the package and the table
        # (as a padding one would) must not yield a package the stub rejects.
        real = os.environ.get("QIRO_OSSLSIGNCODE", "osslsigncode")
        padder = self.write("padding_signer.py", f"""import subprocess, struct, sys
args = sys.argv[1:]
if args[0] != "sign":
    sys.exit(subprocess.call([{real!r}, *args]))
out = args[args.index("-out") + 1]
status = subprocess.call([{real!r}, *args])
data = bytearray(open(out, "rb").read())
pe_at = struct.unpack_from("<I", data, 0x3C)[0]
entry = pe_at + 24 + 112 + 8 * 4
offset, size = struct.unpack_from("<II", data, entry)
data[offset:offset] = bytes(8)
struct.pack_into("<I", data, entry, offset + 8)
open(out, "wb").write(data)
sys.exit(status)
""".encode("utf-8"))
        wrapper = self.write("padding_signer", f"#!/bin/sh\nexec {sys.executable} {padder} \"$@\"\n".encode())
        os.chmod(wrapper, 0o755)
        result = subprocess.run([sys.executable, PUBLISH, "--in", PACKAGE, "--out", self.out,
                                 "--cert", pki("demo_publisher.crt"), "--key", pki("demo_publisher.key"),
                                 "--ca-file", pki("demo_root.crt"), *RELEASE],
                                capture_output=True, text=True, env={**os.environ, "QIRO_OSSLSIGNCODE": wrapper})
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("not appended right behind the package's trailer", result.stderr)
        self.assertFalse(os.path.exists(self.out))

    def test_signs_the_release_the_package_is_and_nothing_else(self):
        demo = ["--in", PACKAGE, "--out", self.out, "--cert", pki("demo_publisher.crt"),
                "--key", pki("demo_publisher.key"), "--ca-file", pki("demo_root.crt")]
        root = os.path.join(self.temp, "tree")
        os.makedirs(root)
        self.write("tree/version.txt", b"1.0.0\r\n")
        older = os.path.join(self.temp, "older.exe")
        subprocess.run([sys.executable, PACK_PY, "--stub", STUB, "--out", older, "--root", root,
                        "--without-release-manifest"], check=True)
        older_args = ["--in", older, *demo[2:]]
        cases = [
            ("another version", demo, ["--product", "qiro_plakor", "--version", "1.1.0"], 1,
             "is qiro_plakor 1.0.0, not qiro_plakor 1.1.0"),
            ("another product", demo, ["--product", "qiro_other", "--version", "1.0.0"], 1,
             "not qiro_other 1.0.0"),
            ("no manifest: the older format", older_args, RELEASE, 1, "no release manifest"),
            ("no version", demo, ["--product", "qiro_plakor"], 2, "--product and --version are required"),
            ("malformed version", demo, ["--product", "qiro_plakor", "--version", "1.0.0-rc1"], 2,
             "--version '1.0.0-rc1'"),
            ("version with a leading zero", demo, ["--product", "qiro_plakor", "--version", "1.00"], 2,
             "no leading zeros"),
            ("malformed product", demo, ["--product", "qiro plakor", "--version", "1.0.0"], 2, "--product"),
            ("a program with a release", demo, ["--program", *RELEASE], 2, "takes no --product"),
        ]
        for what, args, release, status, reason in cases:
            with self.subTest(what):
                result = publish(*args, release=release)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertFalse(os.path.exists(self.out))

    def test_signs_a_program_that_is_no_package(self):
        result = publish("--in", STUB, "--out", self.out, "--cert", pki("demo_publisher.crt"),
                         "--key", pki("demo_publisher.key"), "--ca-file", pki("demo_root.crt"), release=["--program"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, f"signer: {DEMO_PUBLISHER}\nsha256: {hashlib.sha256(self.read(self.out)).hexdigest()}\n")
        check = osslsigncode_verify(self.out, "-CAfile", pki("demo_root.crt"))
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_refuses_a_signer_whose_subject_is_not_one_clean_common_name(self):
        cases = {
            "two_names_publisher": "it holds 2: 'キロプラコル デモ配布元', 'Other Publisher KK'",
            "organisation_publisher": "it holds 0: none",
            "nul_name_publisher": "contains U+0000",
        }
        for name, reason in cases.items():
            with self.subTest(name):
                result = publish("--in", PACKAGE, "--out", self.out, "--cert", pki(name + ".crt"),
                                 "--key", pki(name + ".key"), "--ca-file", pki("demo_root.crt"))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertFalse(os.path.exists(self.out))

    def test_failures_exit_non_zero_with_a_reason_and_no_output(self):
        signed_already = os.path.join(self.temp, "signed.exe")
        ok = publish("--in", PACKAGE, "--out", signed_already, "--cert", pki("demo_publisher.crt"),
                     "--key", pki("demo_publisher.key"), "--ca-file", pki("demo_root.crt"))
        self.assertEqual(ok.returncode, 0, ok.stderr)
        unaligned = self.write("unaligned.exe", self.shifted_payload(self.read(PACKAGE)))
        not_a_package = self.write("plain.exe", self.read(PACKAGE)[:-64])
        pfx, _ = self.make_pfx("demo_publisher", PASSWORD)
        wrong_password = self.write("wrong.password", b"not the password\n")
        demo = ["--cert", pki("demo_publisher.crt"), "--key", pki("demo_publisher.key")]
        missing = os.path.join(self.temp, "missing.exe")
        cases = [
            ("missing input", ["--in", missing, *demo], 1, "input package not found"),
            ("missing certificate", ["--in", PACKAGE, "--cert", missing, "--key", pki("demo_publisher.key")],
             1, "certificate not found"),
            ("missing key", ["--in", PACKAGE, "--cert", pki("demo_publisher.crt"), "--key", missing],
             1, "private key not found"),
            ("key of another certificate", ["--in", PACKAGE, "--cert", pki("demo_publisher.crt"),
                                            "--key", pki("other_publisher.key")], 1, "signing failed"),
            ("wrong PFX password", ["--in", PACKAGE, "--pfx", pfx, "--pfx-password-file", wrong_password],
             1, "Wrong password"),
            ("PFX password needed", ["--in", PACKAGE, "--pfx", pfx], 1, "signing failed"),
            ("chain to a root not given", ["--in", PACKAGE, *demo, "--ca-file", pki("untrusted_ca.crt")],
             1, "verifying the signed package failed"),
            ("signed already", ["--in", signed_already, *demo], 1, "signed already"),
            ("not a package", ["--in", not_a_package, *demo], 1, "not a package"),
            ("size not a multiple of 8", ["--in", unaligned, *demo], 1, "multiple of 8"),
            ("output is the input", ["--in", signed_already, "--out", signed_already, *demo], 1, "must not be"),
            ("certificate without key", ["--in", PACKAGE, "--cert", pki("demo_publisher.crt")], 2, "go together"),
            ("two kinds of signer", ["--in", PACKAGE, *demo, "--pfx", pfx], 2, "either"),
            ("time-stamp time without authority", ["--in", PACKAGE, *demo, "--tsa-time", "1"], 2, "--tsa-time"),
        ]
        for what, args, status, reason in cases:
            with self.subTest(what):
                if "--out" not in args:
                    args = [*args, "--out", self.out]
                before = self.read(signed_already)
                result = publish(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertNotIn(PASSWORD, result.stderr)
                self.assertFalse(os.path.exists(self.out), "no output after a failure")
                if os.path.isdir(os.path.dirname(self.out)):
                    self.assertEqual(os.listdir(os.path.dirname(self.out)), [], "no work files left")
                self.assertEqual(self.read(signed_already), before, "inputs stay as they were")


if __name__ == "__main__":
    PUBLISH, PKI, PACKAGE, STUB, PACK_PY = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1], verbosity=2)
