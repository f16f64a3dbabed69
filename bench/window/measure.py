#!/usr/bin/env python3
"""Times a large download through the real window under Wine against the
same download by the HTTP client alone under Wine. Needs a Windows build with
a started Wine session; see run_bench.sh. Prints medians and their ratio."""

import argparse
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

import expected  # noqa: E402
from driver import ID_BTN_DOWNLOAD  # noqa: E402
from fixture import CaseFixture, dist_address  # noqa: E402
from session import HarnessError  # noqa: E402


def write_random_file(path, size):
    chunk = os.urandom(1 << 20)
    with open(path, "wb") as out:
        for _ in range(size >> 20):
            out.write(chunk)


def client_runs(fx, exe, url, target, runs):
    """(in-process ms or None, wall ms) per run, after one warm-up run."""
    results = []
    for _ in range(runs + 1):
        # As in the window, where a failed attempt deletes its package.
        if os.path.exists(target):
            os.remove(target)
        started = time.monotonic()
        done = fx.session.run([exe, url, fx.session.windows_path(target)], timeout=600)
        wall = (time.monotonic() - started) * 1000
        inner = None
        try:
            inner = json.loads(done.stdout.decode().strip().splitlines()[-1]).get("elapsed_ms")
        except (ValueError, IndexError):
            pass
        results.append((inner, wall))
    return results[1:]


def request_seconds(fx, skip):
    """nginx's duration of each logged request after the first `skip` ones:
    from reading the request to handing the last byte to the socket, so a
    measure of how fast the receiving side takes the body in."""
    lines = [l for l in fx.nginx.access_log().splitlines() if l.strip()]
    return [float(l.rsplit(" ", 1)[1]) * 1000 for l in lines[skip:]]


def window_runs(fx, size, runs):
    """(ms to the done text, ms to the end of the attempt) per click, after a
    warm-up click; polled every 50 ms, lightly, so the figure is that coarse.
    The package fails the build's check (random bytes, or a package that
    passes every step but the last), so every attempt ends on the error text
    with the button enabled again."""
    results = []
    for _ in range(runs + 1):
        trace = fx.driver.trace(600, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR], until_enabled=True,
                                quiet=True, interval=50)
        texts = [c["text"] for c in trace["changes"]]
        if expected.status_size(size) not in texts:
            raise HarnessError(f"no size text for {size} bytes: {texts}")
        done = next((c["t_ms"] for c in trace["changes"] if c["text"] == expected.STATUS_DONE), None)
        if done is None or trace["end"] != "until":
            raise HarnessError(f"the download did not end as expected: {trace}")
        results.append((done, trace["elapsed_ms"]))
    return results[1:]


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
    # Our own baseline times the GET inside the process, as the window's
    # figure starts at the click, so neither includes Wine's start-up.
    client = os.path.join(build, "bench", "window", "qiro_window_bench_get.exe")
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
            print(f"  click to the done text:          {statistics.median(d for d, _ in window):8.0f} ms   "
                  f"(runs: {[d for d, _ in window]})")
            print(f"  click to the end of the attempt: {statistics.median(e for _, e in window):8.0f} ms   "
                  f"(the package check included; runs: {[e for _, e in window]})")
            return 0
        host, port = dist_address(build)
        url = f"http://127.0.0.1:{port}{expected.PACKAGE_PATH}"
        target = os.path.join(fx.wine_root, "client", "qiro_plakor.exe")
        os.makedirs(os.path.dirname(target))
        fx.log(f"client alone: {os.path.basename(client)} ({args.runs} runs after a warm-up)")
        alone = client_runs(fx, client, url, target, args.runs)
        alone_server = request_seconds(fx, 1)
        logged = 1 + len(alone_server)
        if os.path.getsize(target) != size:
            raise HarnessError(f"the client wrote {os.path.getsize(target)} of {size} bytes")
        os.remove(target)
        fx.start_program()
        fx.log(f"window: {args.runs} clicks after a warm-up")
        window = window_runs(fx, size, args.runs)
        window_server = request_seconds(fx, logged + 1)

    inner = [i for i, _ in alone if i is not None]
    alone_ms = statistics.median(inner) if inner else statistics.median(w for _, w in alone)
    alone_wall = statistics.median(w for _, w in alone)
    window_done = statistics.median(d for d, _ in window)
    window_end = statistics.median(e for _, e in window)
    print(f"\n{size >> 20} MiB from nginx on loopback, under Wine, median of {args.runs}:")
    print(f"  client alone, GET into the package file: {alone_ms:8.0f} ms   (process wall time {alone_wall:.0f} ms)")
    print(f"  window, click to the done text:          {window_done:8.0f} ms   (runs: {[d for d, _ in window]})")
    print(f"  window, click to the end of the attempt: {window_end:8.0f} ms   (verification and error text included)")
    print(f"  ratio window / client alone:             {window_done / alone_ms:8.3f}   (goal <= 1.15)")
    server_alone = statistics.median(alone_server)
    server_window = statistics.median(window_server)
    print("  as nginx saw the transfers (request time, no polling, no process start):")
    print(f"    client alone {server_alone:.0f} ms, window {server_window:.0f} ms, "
          f"ratio {server_window / server_alone:.3f}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except HarnessError as error:
        print(f"measure.py: {error}", file=sys.stderr)
        sys.exit(1)
