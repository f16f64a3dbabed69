#!/usr/bin/env python3
"""The packing and publishing tools refuse exactly the entry names the stub
refuses: the table in tests/shared/entry_name_cases.txt, which the C++
rule's test reads too, decides for entry_names.collision, for the trees
pack.py packs and for the packages qiro-publish signs (package_layout.py);
and the C++ upper-case table is the one entry_names.py makes.

    entry_name_rules_test.py PACK_PY PUBLISH_DIR CASES CASE_TABLE_INC
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shared_tables import case_rows, load  # noqa: E402

pack = package_layout = entry_names = None
CASES = CASE_TABLE = None
MANIFEST = b"product=qiro_plakor\r\nversion=1.0.0\r\n"


def shared_cases():
    """(what, None when accepted or the refusal, [names]) for every row."""
    return [(what, None if outcome == "accepted" else outcome, names)
            for what, outcome, *names in case_rows(CASES)]


def kind_of(refusal):
    """The refusal without the name it quotes: the tools sort the entries,
    so which of two names comes second is theirs to say."""
    return refusal.split('" ', 1)[1] if refusal.startswith('entry "') else refusal


class SharedTable(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="entry_name_rules_")
        self.stub = os.path.join(self.temp, "stub.bin")
        with open(self.stub, "wb") as f:
            f.write(b"MZ stand-in stub\n")

    def tearDown(self):
        shutil.rmtree(self.temp)

    def test_the_rule_agrees_with_the_stub(self):
        cases = shared_cases()
        self.assertGreater(len(cases), 0)
        for what, refusal, names in cases:
            with self.subTest(what):
                self.assertEqual(entry_names.collision(names), refusal)

    def test_publish_refuses_what_the_stub_refuses(self):
        data = os.path.join(self.temp, "data.bin")
        with open(data, "wb") as f:
            f.write(b"x")
        out = os.path.join(self.temp, "qiro_plakor.exe")
        for what, refusal, names in shared_cases():
            # The manifest's own row is the manifest check's, named as such.
            names = [n for n in names if n != "qiro_release.txt"]
            with self.subTest(what):
                pack.pack(self.stub, out, [(n.encode("utf-8"), data) for n in names], MANIFEST, [], False)
                if refusal is None:
                    self.assertEqual(package_layout.release(out), ("qiro_plakor", "1.0.0"))
                    continue
                with self.assertRaises(package_layout.LayoutError) as refused:
                    package_layout.release(out)
                self.assertIn("two release manifests" if "QIRO_RELEASE.TXT" in names else kind_of(refusal),
                              str(refused.exception))

    def test_pack_refuses_trees_that_collide(self):
        for what, refusal, names in shared_cases():
            # A Linux folder cannot hold one name twice, and a backslash is
            # no separator there; the manifest is pack.py's to write.
            if len(set(names)) != len(names) or any("\\" in n or n == "qiro_release.txt" for n in names):
                continue
            with self.subTest(what):
                root = tempfile.mkdtemp(dir=self.temp)
                made = []
                for name in names:
                    path = os.path.join(root, name)
                    if os.path.isdir(path) or any(os.path.isfile(os.path.join(root, p)) for p in made
                                                  if name.startswith(p + "/")):
                        break  # the Linux file system refuses this pair itself
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(b"x")
                    made.append(name)
                else:
                    if refusal is None:
                        self.assertEqual(len(pack.collect(root)), len(names))
                        continue
                    with self.assertRaises(pack.PackError) as refused:
                        pack.collect(root)
                    self.assertIn(kind_of(refusal), str(refused.exception))

    def test_the_stubs_table_is_the_tools_rule(self):
        import contextlib
        import io
        made = io.StringIO()
        with contextlib.redirect_stdout(made):
            entry_names.print_table()
        with open(CASE_TABLE, encoding="utf-8") as committed:
            self.assertEqual(committed.read(), made.getvalue(),
                             "run tools/package/entry_names.py --table > package/entry_name_case_table.inc")


if __name__ == "__main__":
    pack = load("pack", sys.argv[1])
    package_layout = load("package_layout", os.path.join(sys.argv[2], "package_layout.py"))
    entry_names = load("entry_names", os.path.join(os.path.dirname(sys.argv[1]), "entry_names.py"))
    CASES, CASE_TABLE = sys.argv[3], sys.argv[4]
    unittest.main(argv=sys.argv[:1])
