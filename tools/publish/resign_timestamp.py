#!/usr/bin/env python3
"""For test fixtures only: gives a signed package's RFC 3161 timestamp
another authority: the token keeps its time and imprint, but is signed
again with another certificate's key, which then stands as the token's only
certificate. osslsigncode and openssl refuse to make a timestamp with a
certificate not meant for time stamping; someone holding such a key could
still do it, so the downloader must not count it.

    resign_timestamp.py --in SIGNED_WITH_TIMESTAMP.exe --tsa-cert X.crt --tsa-key X.key --out OUT.exe
                        [--break-signature]

--break-signature changes one bit of the new token signature: a forged
token that names a genuine authority, which must not count either.
"""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from authenticode_der import Der, parse_one, signature_of, signer_info, write_signature  # noqa: E402

RFC3161_ATTRIBUTE = bytes.fromhex("2b0601040182370303 01".replace(" ", ""))  # 1.3.6.1.4.1.311.3.3.1
SIGNING_CERTIFICATE = bytes.fromhex("2a864886f70d010910020c")  # 1.2.840.113549.1.9.16.2.12 (SHA-1 ESSCertID)
SIGNING_CERTIFICATE_V2 = bytes.fromhex("2a864886f70d010910022f")  # 1.2.840.113549.1.9.16.2.47


def certificate_der(path):
    return subprocess.run(["openssl", "x509", "-in", path, "-outform", "DER"], check=True,
                          capture_output=True).stdout


def rsa_sha256(key, data):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        return subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, f.name], check=True,
                              capture_output=True).stdout


def token_of(pkcs7):
    for attributes in (e for e in signer_info(pkcs7).children if e.tag == 0xA1):
        for attribute in attributes.children:
            if attribute.children[0].contents == RFC3161_ATTRIBUTE:
                return attribute.children[1].children[0]
    sys.exit("the signature carries no RFC 3161 timestamp")


def point_ess_at(signed_attributes, certificate):
    """The signing-certificate attribute names the certificate by its hash:
    make it name the new one (and drop the issuer and serial beside it)."""
    for attribute in signed_attributes.children:
        oid = attribute.children[0].contents
        if oid not in (SIGNING_CERTIFICATE, SIGNING_CERTIFICATE_V2):
            continue
        digest = hashlib.sha1 if oid == SIGNING_CERTIFICATE else hashlib.sha256
        ess_cert_id = attribute.children[1].children[0].children[0].children[0]
        hash_at = next(i for i, e in enumerate(ess_cert_id.children) if e.tag == 0x04)
        ess_cert_id.children = ess_cert_id.children[:hash_at] + [Der(0x04, digest(certificate).digest())]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--in", dest="input", required=True)
    parser.add_argument("--tsa-cert", required=True)
    parser.add_argument("--tsa-key", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--break-signature", action="store_true")
    args = parser.parse_args(argv)

    data, offset, pkcs7 = signature_of(args.input)
    signed_data = token_of(pkcs7).children[1].children[0]
    certificate = certificate_der(args.tsa_cert)
    new_certificate, _ = parse_one(certificate, 0)
    tbs = new_certificate.children[0].children
    serial, issuer = (tbs[1], tbs[3]) if tbs[0].tag == 0xA0 else (tbs[0], tbs[2])
    for i, element in enumerate(signed_data.children):
        if element.tag == 0xA0:  # certificates
            signed_data.children[i] = Der(0xA0, certificate)
    token_signer = signed_data.children[-1].children[0]
    token_signer.children[1] = Der(0x30, issuer.encode() + serial.encode())  # IssuerAndSerialNumber
    signed_attributes = next(e for e in token_signer.children if e.tag == 0xA0)
    point_ess_at(signed_attributes, certificate)
    # The signature covers the attributes encoded as a SET, not as [0].
    to_sign = Der(0x31, b"".join(c.encode() for c in signed_attributes.children)).encode()
    signature_at = next(i for i, e in enumerate(token_signer.children) if e.tag == 0x04)
    token_signature = bytearray(rsa_sha256(args.tsa_key, to_sign))
    if args.break_signature:
        token_signature[len(token_signature) // 2] ^= 0x01
    token_signer.children[signature_at] = Der(0x04, bytes(token_signature))
    write_signature(data, offset, pkcs7, args.out)


if __name__ == "__main__":
    main(sys.argv[1:])
