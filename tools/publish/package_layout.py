"""Where the parts of a package file are, signed or not (see
tools/package/FORMAT.md). The stub reads the same layout in C++; this copy
serves the publishing tools, which must check a package before and after
signing it."""
import os
import struct

MAGIC = b"QIROPKG1"
TRAILER = struct.Struct("<8sQQQ32s")
PE_HEAD_READ_SIZE = 4096
_SECURITY_DIRECTORY = 4
_PE32, _PE32_PLUS = 0x10B, 0x20B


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
