#!/usr/bin/env python3
"""Runs one end-to-end case against the real program in the Wine session of
a Windows build folder. Usage: run_case.py --build-dir DIR --case NAME
(--list prints the case names)."""

import argparse
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import accessibility_cases  # noqa: E402
import download_cases  # noqa: E402
import log_cases  # noqa: E402
import proxy_cases  # noqa: E402
import resume_cases  # noqa: E402
import scanner_cases  # noqa: E402
import signature_cases  # noqa: E402
import tls_cases  # noqa: E402
import unchecked_cases  # noqa: E402
import update_cases  # noqa: E402
import window_cases  # noqa: E402
from fixture import CaseFixture  # noqa: E402
from session import HarnessError, WineRaceLost  # noqa: E402

CASES = {**window_cases.CASES, **download_cases.CASES, **update_cases.CASES, **signature_cases.CASES,
         **unchecked_cases.CASES, **tls_cases.CASES, **proxy_cases.CASES, **log_cases.CASES,
         **resume_cases.CASES, **scanner_cases.CASES, **accessibility_cases.CASES}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir")
    parser.add_argument("--case")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args(argv)
    if args.list:
        print("\n".join(CASES))
        return 0
    if not args.build_dir or args.case not in CASES:
        parser.error(f"--build-dir and --case (one of {', '.join(CASES)}) are required")
    started = time.monotonic()
    try:
        try:
            with CaseFixture(args.build_dir, args.case) as fixture:
                CASES[args.case](fixture)
        except WineRaceLost as error:
            print(f"[{args.case}] {error}; running the case once more", flush=True)
            with CaseFixture(args.build_dir, args.case) as fixture:
                CASES[args.case](fixture)
    except HarnessError as error:
        print(f"FAIL {args.case}: {error}", flush=True)
        return 1
    except Exception:
        traceback.print_exc()
        print(f"FAIL {args.case}: harness error", flush=True)
        return 1
    print(f"PASS {args.case} ({time.monotonic() - started:.1f} s)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
