#!/usr/bin/env python3
"""Times a large download through the real window under Wine against the
same download by the HTTP client alone under Wine, one of each per round
(bench/paired.py). Needs a Windows build with a started Wine session; see
run_bench.sh. Prints the rounds' ratios, their median and spread."""

import argparse
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import expected  # noqa: E402
from driver import ID_BTN_DOWNLOAD  # noqa: E402
from fixture import CaseFixture, dist_address  # noqa: E402
from session import HarnessError  # noqa: E402
import paired  # noqa: E402


def write_random_file(path, size):
    chunk = os.urandom(1 << 20)
    with open(path, "wb") as out:
        for _ in range(size >> 20):
            out.write(chunk)


def client_once(fx, exe, url, target):
    """Seconds of one GET by the client alone, timed inside its process (as
    the window's figure starts at the click, neither includes Wine's
    start-up), or its wall time when it printed none."""
    # As in the window, where a failed attempt deletes its package.
    if os.path.exists(target):
        os.remove(target)
    started = time.monotonic()
    done = fx.session.run([exe, url, fx.session.windows_path(target)], timeout=600)
    wall = time.monotonic() - started
    try:
        inner = json.loads(done.stdout.decode().strip().splitlines()[-1]).get("elapsed_ms")
    except (ValueError, IndexError):
        inner = None
    return wall if inner is None else inner / 1000


def window_once(fx, size):
    """(s to the check's text, which the window shows once the body is in
    and before the check starts; s to the end of the attempt) for one click;
    polled every 50 ms, lightly, so the figure is that coarse. The package
    fails the build's check (random bytes, or a package that passes every
    step but the last), so every attempt ends on the error text with the
    button enabled again."""
    trace = fx.driver.trace(600, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR], until_enabled=True,
                            quiet=True, interval=50)
    texts = [c["text"] for c in trace["changes"]]
    if expected.status_size(size) not in texts:
        raise HarnessError(f"no size text for {size} bytes: {texts}")
    done = next((c["t_ms"] for c in trace["changes"] if c["text"] == expected.STATUS_CHECKING), None)
    if done is None or trace["end"] != "until":
        raise HarnessError(f"the download did not end as expected: {trace}")
    return done / 1000, trace["elapsed_ms"] / 1000


def window_runs(fx, size, runs):
    """(ms to the check's text, ms to the end of the attempt) per click, after a
    warm-up click."""
    return [tuple(s * 1000 for s in window_once(fx, size)) for _ in range(runs + 1)][1:]


class ServerSeconds:
    """nginx's duration of the requests a run made: from reading the
    request to handing the last byte to the socket, so a measure of how fast
    the receiving side takes the body in, free of polling and process start."""

    def __init__(self, fx):
        self.fx = fx
        self.seen = 0

    def after_run(self):
        lines = [l for l in self.fx.nginx.access_log().splitlines() if l.strip()]
        new, self.seen = lines[self.seen:], len(lines)
        return sum(float(l.rsplit(" ", 1)[1]) for l in new)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--package", help="serve this file (which must fail the build's check) instead of random bytes")
    parser.add_argument("--window-only", action="store_true", help="skip the client-alone baseline")
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build_dir)
    size = os.path.getsize(args.package) if args.package else args.size_mib << 20
    client_exe = os.path.join(build, "bench", "window", "qiro_window_bench_get.exe")
    with CaseFixture(build, "bench_window") as fx:
        fx.redirect_desktop("ベンチ", "デスク トップ")
        if args.package:
            fx.publish(args.package)
        else:
            write_random_file(os.path.join(fx.doc_root, expected.PACKAGE_PATH.lstrip("/")), size)
        fx.serve()
        if args.window_only:
            fx.start_program()
            fx.log(f"window: {args.runs} clicks after a warm-up")
            window = window_runs(fx, size, args.runs)
            print(f"\n{size >> 20} MiB, window under Wine, median of {args.runs}:")
            print(f"  click to the check's text:       {statistics.median(d for d, _ in window):8.0f} ms   "
                  f"(runs: {[d for d, _ in window]})")
            print(f"  click to the end of the attempt: {statistics.median(e for _, e in window):8.0f} ms   "
                  f"(the package check included; runs: {[e for _, e in window]})")
            return 0
        host, port = dist_address(build)
        url = f"http://127.0.0.1:{port}{expected.PACKAGE_PATH}"
        target = os.path.join(fx.wine_root, "client", "qiro_plakor.exe")
        os.makedirs(os.path.dirname(target))
        fx.start_program()
        server = ServerSeconds(fx)
        server_times = {"client alone": [], "window": []}
        attempt_ends = []

        def client():
            seconds = client_once(fx, client_exe, url, target)
            if os.path.getsize(target) != size:
                raise HarnessError(f"the client wrote {os.path.getsize(target)} of {size} bytes")
            server_times["client alone"].append(server.after_run())
            return seconds

        def window():
            done, end = window_once(fx, size)
            attempt_ends.append(end)
            server_times["window"].append(server.after_run())
            return done

        fx.log(f"client alone and window, alternately: {args.runs} rounds after a warm-up round")
        result = paired.rounds([("client alone", client), ("window", window)], args.runs, warmup=1)

    print(f"\n{size >> 20} MiB from nginx on loopback, under Wine, {args.runs} rounds "
          "(client: GET into the package file, timed in its process; window: click to the check's text,\n"
          "  shown once the body is in):")
    print(paired.summary(result) + "   (goal <= 1.15)")
    print(f"  window, click to the end of the attempt (check and error text included): median "
          f"{statistics.median(attempt_ends[1:]):.3f} s")
    # The warm-up round's requests are in the log too: left out here.
    ratios = [w / c for c, w in zip(server_times["client alone"][1:], server_times["window"][1:])]
    print(f"  as nginx saw the transfers, ratio window / client alone by round: median "
          f"{statistics.median(ratios):.3f}, range {min(ratios):.3f}-{max(ratios):.3f}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except HarnessError as error:
        print(f"measure.py: {error}", file=sys.stderr)
        sys.exit(1)
