"""The common names (CN) in a certificate's subject, read from its DER bytes
the way the downloader reads them (logic/certificate_fields.cpp): every CN of
every RDN, each decoded whole, never the subject alternative name."""

COMMON_NAME_OID = bytes([0x55, 0x04, 0x03])  # 2.5.4.3


class SubjectError(Exception):
    pass


def _element(data, at):
    """(tag, contents start, end) of the DER element at `at`."""
    if at + 2 > len(data):
        raise SubjectError("truncated certificate")
    tag, length, start = data[at], data[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4 or start + count > len(data):
            raise SubjectError("bad length in the certificate")
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    if start + length > len(data):
        raise SubjectError("truncated certificate")
    return tag, start, start + length


def _children(data, start, end):
    at = start
    while at < end:
        tag, child_start, child_end = _element(data, at)
        yield tag, child_start, child_end
        at = child_end


def _decode(tag, value):
    try:
        if tag == 0x0C:  # UTF8String
            return value.decode("utf-8")
        if tag in (0x13, 0x16, 0x14):  # PrintableString, IA5String, TeletexString: ASCII only
            return value.decode("ascii")
        if tag == 0x1E:  # BMPString
            return value.decode("utf-16-be")
        if tag == 0x1C:  # UniversalString
            return value.decode("utf-32-be")
    except UnicodeDecodeError:
        pass
    raise SubjectError(f"a common name in a string form that cannot be read exactly (tag 0x{tag:02X})")


def common_names(der):
    """Every CN of the subject, in the order stored."""
    _, cert_start, cert_end = _element(der, 0)
    _, tbs_start, tbs_end = _element(der, cert_start)
    fields = list(_children(der, tbs_start, tbs_end))
    if fields and fields[0][0] == 0xA0:  # [0] version
        fields = fields[1:]
    if len(fields) < 6:
        raise SubjectError("not a certificate")
    _, subject_start, subject_end = fields[4]  # serial, signature, issuer, validity, subject
    names = []
    for _, rdn_start, rdn_end in _children(der, subject_start, subject_end):
        for _, attribute_start, attribute_end in _children(der, rdn_start, rdn_end):
            parts = list(_children(der, attribute_start, attribute_end))
            if len(parts) != 2 or parts[0][0] != 0x06:
                raise SubjectError("malformed subject")
            if der[parts[0][1]:parts[0][2]] == COMMON_NAME_OID:
                tag, value_start, value_end = parts[1]
                names.append(_decode(tag, der[value_start:value_end]))
    return names
