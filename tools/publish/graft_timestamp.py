#!/usr/bin/env python3
"""For test fixtures only: gives the signature of one signed package the
RFC 3161 timestamp of another package's signature, as someone holding an
expired publisher key might try: an old timestamp vouches for the other
signature only, so the downloader must not count it.

    graft_timestamp.py --timestamp-from SIGNED_WITH_TIMESTAMP.exe --into SIGNED.exe --out OUT.exe
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from authenticode_der import signature_of, signer_info, write_signature  # noqa: E402


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--timestamp-from", required=True)
    parser.add_argument("--into", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv)

    _, _, donor = signature_of(args.timestamp_from)
    stamped = [e for e in signer_info(donor).children if e.tag == 0xA1]  # unauthenticated attributes
    if not stamped:
        sys.exit(f"{args.timestamp_from} carries no timestamp")
    data, offset, pkcs7 = signature_of(args.into)
    target = signer_info(pkcs7)
    target.children = [e for e in target.children if e.tag != 0xA1] + stamped
    write_signature(data, offset, pkcs7, args.out)


if __name__ == "__main__":
    main(sys.argv[1:])
