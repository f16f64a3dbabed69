"""Where the parts of a package file are, signed or not (see
tools/package/FORMAT.md). The stub and the downloader read the same layout
in C++ (package/); this copy
serves the publishing tools, which must check a package before and after
signing it."""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "package"))
import entry_names  # noqa: E402

MAGIC = b"QIROPKG1"
TRAILER = struct.Struct("<8sQQQ32s")
PE_HEAD_READ_SIZE = 4096
_SECURITY_DIRECTORY = 4
_PE32, _PE32_PLUS = 0x10B, 0x20B


RELEASE_ENTRY = b"qiro_release.txt"
MAX_RELEASE_MANIFEST = 4096
PRODUCT_ID = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]{0,63}")
VERSION = re.compile(r"(0|[1-9][0-9]{0,8})(\.(0|[1-9][0-9]{0,8})){0,7}")


class LayoutError(Exception):
    pass


def security_directory_at(head):
    """File offset of the PE security data directory entry (8 bytes: the
    certificate table's offset and size) in the file's first bytes, or None
    when the file is no PE file or has no such entry."""
    head = head[:PE_HEAD_READ_SIZE]

    def read(at, fmt):
        if at < 0 or at + struct.calcsize(fmt) > len(head):
            return None
        return struct.unpack_from(fmt, head, at)[0]

    if head[:2] != b"MZ":
        return None
    pe_at = read(0x3C, "<I")
    if pe_at is None or read(pe_at, "<I") != 0x00004550:
        return None
    optional_size = read(pe_at + 4 + 16, "<H")
    optional_at = pe_at + 4 + 20
    count_field = {_PE32: 92, _PE32_PLUS: 108}.get(read(optional_at, "<H"))
    if optional_size is None or count_field is None:
        return None
    count = read(optional_at + count_field, "<I")
    entry = count_field + 4 + 8 * _SECURITY_DIRECTORY
    if count is None or count <= _SECURITY_DIRECTORY or entry + 8 > optional_size:
        return None
    if optional_at + entry + 8 > len(head):
        return None
    return optional_at + entry


def certificate_table(head):
    """(file offset, size) from the PE security data directory in the file's
    first bytes, or None when the file is no PE file or the entry is empty or
    out of reach."""
    at = security_directory_at(head)
    if at is None:
        return None
    offset, size = struct.unpack_from("<II", head, at)
    if (offset, size) == (0, 0):
        return None
    return offset, size


def read_head(path):
    with open(path, "rb") as f:
        return f.read(PE_HEAD_READ_SIZE)


def data_end(path):
    """Where the package's own bytes end: at a certificate table that ends
    exactly at the end of the file, else at the end of the file."""
    size = os.path.getsize(path)
    table = certificate_table(read_head(path))
    if table and table[1] >= 8 and table[0] > 0 and table[0] + table[1] == size:
        return table[0]
    return size


def trailer(path):
    """The trailer fields (payload offset, payload size, index size, payload
    SHA-256) of the package at path; raises LayoutError when there is none
    where the format puts it."""
    end = data_end(path)
    if end < TRAILER.size:
        raise LayoutError(f"{path}: too short for a package")
    with open(path, "rb") as f:
        f.seek(end - TRAILER.size)
        magic, payload_offset, payload_size, index_size, digest = TRAILER.unpack(f.read(TRAILER.size))
    if magic != MAGIC or payload_offset + payload_size + TRAILER.size != end:
        raise LayoutError(f"{path}: no package trailer where the format puts it")
    return payload_offset, payload_size, index_size, digest


def release(path):
    """(product, version) from the package's release manifest, as the
    downloader reads it; raises LayoutError when there is none or it is
    malformed."""
    payload_offset, payload_size, index_size, _ = trailer(path)
    with open(path, "rb") as f:
        f.seek(payload_offset)
        index = f.read(index_size)
        if len(index) < 4:
            raise LayoutError(f"{path}: index too short")
        count, at = struct.unpack_from("<I", index)[0], 4
        data_at = payload_offset + index_size
        found = []
        names = []
        for _ in range(count):
            if at + 4 > len(index):
                raise LayoutError(f"{path}: index ends early")
            length = struct.unpack_from("<I", index, at)[0]
            if at + 12 + length > len(index):
                raise LayoutError(f"{path}: index ends early")
            name = index[at + 4:at + 4 + length]
            size = struct.unpack_from("<Q", index, at + 4 + length)[0]
            # The stub refuses a package holding one name twice in any case
            # ("stored twice"), and the downloader reads only the exact name.
            names.append(name.decode("utf-8", "replace"))
            if name.upper() == RELEASE_ENTRY.upper():
                found.append((name, data_at, size))
            at += 12 + length
            data_at += size
        if len(found) != 1:
            raise LayoutError(f"{path}: {'no release manifest' if not found else 'two release manifests'}"
                              " (pack it again with pack.py --product --version)")
        # Any other pair of names the stub takes for one file stops it too.
        collision = entry_names.collision(names)
        if collision:
            raise LayoutError(f"{path}: {collision}, which the stub refuses (pack it again with pack.py)")
        name, data_at, size = found[0]
        if name != RELEASE_ENTRY:
            raise LayoutError(f"{path}: the release manifest is stored as {name.decode('utf-8', 'replace')!r},"
                              f" not {RELEASE_ENTRY.decode('ascii')!r} (pack it again with pack.py)")
        if size > MAX_RELEASE_MANIFEST:
            raise LayoutError(f"{path}: release manifest too large")
        f.seek(data_at)
        text = f.read(size)
    parsed = parse_release_manifest(text)
    if parsed is None:
        raise LayoutError(f"{path}: malformed release manifest (see tools/package/FORMAT.md)")
    return parsed


_KEY = re.compile(r"[a-z0-9_]+")


def parse_release_manifest(data):
    """(product, version) as the downloader reads the manifest's bytes, or
    None where it refuses them: at most 4 KiB of printable ASCII in
    key=value lines ended by LF or CR LF (a lone CR is no line end), blank
    lines allowed, exactly one product and one version, well formed; other
    keys are left for later releases."""
    if len(data) > MAX_RELEASE_MANIFEST:
        return None
    values = {}
    for line in data.split(b"\n"):
        if line.endswith(b"\r"):
            line = line[:-1]
        if not line:
            continue
        if any(byte < 0x20 or byte > 0x7E for byte in line):
            return None
        key, equals, value = line.decode("ascii").partition("=")
        if not equals or not _KEY.fullmatch(key):
            return None
        if key in ("product", "version"):
            if key in values:
                return None
            values[key] = value
    product, version = values.get("product"), values.get("version")
    if product is None or version is None or not PRODUCT_ID.fullmatch(product) or not VERSION.fullmatch(version):
        return None
    return product, version
