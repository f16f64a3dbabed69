#!/usr/bin/env python3
"""For test fixtures only: copies a (signed) package and flips one bit in the
middle of its payload, after signing, as a download damaged in transit or a
package altered after publication would look.

    tamper_payload.py IN.exe OUT.exe
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import package_layout  # noqa: E402


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: tamper_payload.py IN.exe OUT.exe")
    source, target = argv
    payload_offset, payload_size, _, _ = package_layout.trailer(source)
    temp = target + ".tmp"
    shutil.copyfile(source, temp)
    with open(temp, "r+b") as f:
        f.seek(payload_offset + payload_size // 2)
        byte = f.read(1)[0]
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte ^ 0x01]))
    os.replace(temp, target)


if __name__ == "__main__":
    main(sys.argv[1:])
