"""For test fixtures only: the Authenticode signature of a signed file as a
tree of DER elements that can be changed and written back (the certificate
table and the security directory follow the new size)."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import package_layout  # noqa: E402

_WIN_CERT_HEADER = struct.Struct("<IHH")  # dwLength, wRevision, wCertificateType


class Der:
    """One DER element: its tag byte and either raw contents or children."""

    def __init__(self, tag, contents):
        self.tag = tag
        self.contents = contents
        self.children = None
        if tag & 0x20:  # constructed
            self.children = parse_all(contents)

    def encode(self):
        body = b"".join(c.encode() for c in self.children) if self.children is not None else self.contents
        size = len(body)
        if size < 0x80:
            length = bytes([size])
        else:
            raw = size.to_bytes((size.bit_length() + 7) // 8, "big")
            length = bytes([0x80 | len(raw)]) + raw
        return bytes([self.tag]) + length + body


def parse_one(data, at):
    tag = data[at]
    size = data[at + 1]
    at += 2
    if size & 0x80:
        count = size & 0x7F
        size = int.from_bytes(data[at:at + count], "big")
        at += count
    return Der(tag, data[at:at + size]), at + size


def parse_all(data):
    items, at = [], 0
    while at < len(data):
        item, at = parse_one(data, at)
        items.append(item)
    return items


def signer_info(content_info):
    """ContentInfo -> [0] -> SignedData -> signerInfos (the last SET) -> first SignerInfo."""
    signed_data = content_info.children[1].children[0]
    return signed_data.children[-1].children[0]


def signature_of(path):
    """(file bytes, certificate table offset, the signature's ContentInfo)."""
    with open(path, "rb") as f:
        data = f.read()
    table = package_layout.certificate_table(data)
    if table is None:
        sys.exit(f"{path} is not signed")
    offset, _ = table
    length, _, _ = _WIN_CERT_HEADER.unpack_from(data, offset)
    pkcs7, _ = parse_one(data[offset + _WIN_CERT_HEADER.size:offset + length], 0)
    return data, offset, pkcs7


def write_signature(data, offset, pkcs7, out_path):
    """The file's bytes up to its certificate table, then a table holding
    `pkcs7`, padded to 8 bytes, its size in the security directory."""
    encoded = pkcs7.encode()
    padded = encoded + b"\0" * (-(len(encoded) + _WIN_CERT_HEADER.size) % 8)
    table = _WIN_CERT_HEADER.pack(_WIN_CERT_HEADER.size + len(padded), 0x0200, 0x0002) + padded
    out = bytearray(data[:offset] + table)
    entry = package_layout.security_directory_at(bytes(out))
    struct.pack_into("<II", out, entry, offset, len(table))
    with open(out_path, "wb") as f:
        f.write(out)
