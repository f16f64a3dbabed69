#!/usr/bin/env python3
"""Builds a self-unpacking package: the stub program, then every file under a
folder and the release manifest as the payload, then the trailer (see
FORMAT.md beside this script).

    pack.py --stub qiro_package_stub.exe --out qiro_plakor.exe --root DIR
            --product PRODUCT_ID --version VERSION [--sha256-out FILE]

The output depends only on the stub, the product and version, and the files'
relative paths and contents: entries are sorted, and no timestamps, owners or
modes are stored.
"""
import argparse
import hashlib
import os
import re
import stat
import struct
import sys
import urllib.parse

# Loaded by path from the tests as well, where its folder is not on the path.
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import entry_names  # noqa: E402

MAGIC = b"QIROPKG1"
TRAILER = struct.Struct("<8sQQQ32s")
CHUNK = 1 << 20
MAX_NAME_BYTES = 4096
MAX_INDEX_BYTES = 16 * 1024 * 1024
ALIGNMENT = 8

# The release manifest: written by this script from --product and --version,
# unpacked and installed with the product's files; the downloader reads it
# from the signed package and from the product folder.
RELEASE_ENTRY = b"qiro_release.txt"
PRODUCT_ID = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]{0,63}")
VERSION = re.compile(r"(0|[1-9][0-9]{0,8})(\.(0|[1-9][0-9]{0,8})){0,7}")

DEVICE_NAMES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}
DEVICE_DIGITS = set("123456789\u00b9\u00b2\u00b3")
FORBIDDEN = set('<>"|?*:')


class PackError(Exception):
    pass


def name_problem(name):
    """Why the stub would refuse this entry name, or None. Mirrors the stub's
    rules so that a bad product tree fails here, not on a user's machine."""
    if len(name.encode("utf-8")) > MAX_NAME_BYTES:
        return "name too long"
    for component in name.replace("\\", "/").split("/"):
        if component in ("", ".", ".."):
            return "empty, '.' or '..' component"
        if len(component.encode("utf-16-le")) // 2 > 255:
            return "component longer than 255 characters"
        if any(ord(c) < 0x20 or ord(c) == 0x7F or c in FORBIDDEN for c in component):
            return "control character or one of <>\"|?*:"
        if component[-1] in ". ":
            return "ends with a dot or a space"
        base = component.split(".", 1)[0].rstrip(" ").upper()
        if base in DEVICE_NAMES or (len(base) == 4 and base[:3] in ("COM", "LPT") and base[3] in DEVICE_DIGITS):
            return "reserved device name"
    return None


def release_manifest(product, version):
    """The manifest's bytes; refuses what the downloader could not read."""
    if not PRODUCT_ID.fullmatch(product):
        raise PackError(f"--product {product!r}: 1 to 64 ASCII letters, digits, '.', '_' or '-', "
                        "a letter or digit first")
    if not VERSION.fullmatch(version):
        raise PackError(f"--version {version!r}: 1 to 8 numbers of at most 9 digits separated by dots, "
                        "no leading zeros, nothing else (for example 1.10.0)")
    return f"product={product}\r\nversion={version}\r\n".encode("ascii")


def collect(root):
    """(stored name as UTF-8 bytes, file path) for every file under root."""
    entries = []
    for folder, subfolders, names in os.walk(root, followlinks=False):
        for sub in subfolders:
            if os.path.islink(os.path.join(folder, sub)):
                raise PackError(f"{os.path.join(folder, sub)}: symbolic links are not packed")
        for name in names:
            path = os.path.join(folder, name)
            if not stat.S_ISREG(os.lstat(path).st_mode):
                raise PackError(f"{path}: not a regular file")
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            try:
                stored = relative.encode("utf-8")
            except UnicodeEncodeError:
                raise PackError(f"{path}: file name is not UTF-8") from None
            problem = name_problem(relative)
            if problem:
                raise PackError(f"{path}: {problem}")
            if entry_names.fold(relative) == entry_names.fold(RELEASE_ENTRY.decode("ascii")):
                raise PackError(f"{path}: the release manifest is written by pack.py from --product and "
                                "--version; take it out of the product's files")
            entries.append((stored, path))
    entries.sort()
    # Windows compares names without case: two files, or a file and a
    # folder, whose names differ only in case would collide there, and the
    # stub would unpack none of them.
    problem = entry_names.collision([stored.decode("utf-8") for stored, _ in entries] +
                                    [RELEASE_ENTRY.decode("ascii")])
    if problem:
        raise PackError(f"{root}: {problem}: names that differ only in letter case collide on Windows")
    return entries


def pack(stub, out, entries, manifest, unsafe_names, corrupt_payload):
    """Writes the package; returns the SHA-256 hex digest of the whole file."""
    # Entries are (stored name bytes, path or None, inline data).
    items = [(name, path, None) for name, path in entries]
    if manifest is not None:
        items = sorted(items + [(RELEASE_ENTRY, None, manifest)], key=lambda item: item[0])
    items += [(name, None, b"unsafe entry\r\n") for name in unsafe_names]
    sizes = [os.path.getsize(path) if path else len(data) for _, path, data in items]

    index = bytearray(struct.pack("<I", len(items)))
    for (name, _, _), size in zip(items, sizes):
        index += struct.pack("<I", len(name)) + name + struct.pack("<Q", size)
    if len(index) > MAX_INDEX_BYTES:
        raise PackError("too many files: the index would exceed 16 MiB")

    temp = out + ".tmp"
    try:
        payload_offset, payload_size = write_package(stub, temp, index, items, sizes, len(index) + sum(sizes))
        if corrupt_payload:
            flip_payload_bit(temp, payload_offset, payload_size)
        os.replace(temp, out)
    except BaseException:
        # A half-written package must not be mistaken for a real one.
        if os.path.exists(temp):
            os.remove(temp)
        raise

    whole = hashlib.sha256()
    with open(out, "rb") as package:
        while chunk := package.read(CHUNK):
            whole.update(chunk)
    return whole.hexdigest()


def write_package(stub, temp, index, items, sizes, expected_payload_size):
    """Stub, alignment, index, file data and trailer into temp; returns
    (payload offset, size)."""
    payload_hash = hashlib.sha256()
    with open(temp, "wb") as sink:
        with open(stub, "rb") as source:
            while chunk := source.read(CHUNK):
                sink.write(chunk)
        # Code signing pads a file to a multiple of 8 bytes before it appends
        # the certificate table; padding there would sit between our trailer
        # and the table. Zero bytes after the stub make the package a multiple
        # of 8 already, so the trailer always ends where the table begins.
        sink.write(bytes(-(sink.tell() + expected_payload_size + TRAILER.size) % ALIGNMENT))
        payload_offset = sink.tell()
        sink.write(index)
        payload_hash.update(index)
        for (_, path, data), size in zip(items, sizes):
            if path is None:
                sink.write(data)
                payload_hash.update(data)
                continue
            copied = 0
            with open(path, "rb") as source:
                while chunk := source.read(CHUNK):
                    sink.write(chunk)
                    payload_hash.update(chunk)
                    copied += len(chunk)
            if copied != size:
                raise PackError(f"{path}: changed while packing")
        payload_size = sink.tell() - payload_offset
        sink.write(TRAILER.pack(MAGIC, payload_offset, payload_size, len(index), payload_hash.digest()))
    return payload_offset, payload_size


def flip_payload_bit(path, payload_offset, payload_size):
    """One flipped bit in the middle of the payload, after the digest was
    taken: what a damaged download looks like."""
    with open(path, "r+b") as sink:
        sink.seek(payload_offset + payload_size // 2)
        byte = sink.read(1)
        sink.seek(-1, os.SEEK_CUR)
        sink.write(bytes([byte[0] ^ 0x01]))


def main(argv):
    parser = argparse.ArgumentParser(description="Build a self-unpacking package.")
    parser.add_argument("--stub", required=True, help="the stub program (qiro_package_stub.exe)")
    parser.add_argument("--out", required=True, help="the package to write")
    parser.add_argument("--root", required=True, help="folder whose files make the payload")
    parser.add_argument("--product", help="the product id the release manifest names (qiro_plakor)")
    parser.add_argument("--version", help="the release's version, numbers separated by dots (1.10.0)")
    parser.add_argument("--sha256-out", help="also write the package's SHA-256 (64 hex digits and a newline) here")
    # For tests only: an extra entry with this percent-encoded name, stored
    # unchecked after the folder's files; a payload damaged after hashing;
    # and a package of the older format, without a release manifest.
    parser.add_argument("--unsafe-entry", action="append", default=[], help=argparse.SUPPRESS)
    parser.add_argument("--corrupt-payload", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--without-release-manifest", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.without_release_manifest:
        if args.product is not None or args.version is not None:
            parser.error("--without-release-manifest takes no --product or --version")
    elif args.product is None or args.version is None:
        parser.error("--product and --version are required: every package says which release it is")

    try:
        if not os.path.isdir(args.root):
            raise PackError(f"{args.root}: not a folder")
        manifest = None if args.without_release_manifest else release_manifest(args.product, args.version)
        entries = collect(args.root)
        unsafe = [urllib.parse.unquote_to_bytes(name) for name in args.unsafe_entry]
        digest = pack(args.stub, args.out, entries, manifest, unsafe, args.corrupt_payload)
        if args.sha256_out:
            temp = args.sha256_out + ".tmp"
            with open(temp, "w", encoding="ascii", newline="\n") as sink:
                sink.write(digest + "\n")
            os.replace(temp, args.sha256_out)
    except (PackError, OSError) as error:
        print(f"pack.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
