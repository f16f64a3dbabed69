#!/usr/bin/env python3
"""Paired timing for the benches: runs a reference A and one or more
variants B alternately, round by round, and reports for each variant the
ratio B / A of every round, their median and spread. On a machine that
others load too, the load drifts between runs; a round's two runs share
most of it, so the ratios of rounds vary far less than separate medians
(unpaired medians of the same runs once gave 2.95 where the rounds' ratios
gave 2.47). Within a round the order rotates, so that neither side always
runs first (into a cold cache, or a fresh burst of someone's load).

As a command (each COMMAND is split as a shell would, and run without one):
  paired.py [--runs N] [--warmup N] [--json FILE] -n NAME COMMAND -n NAME COMMAND [-n NAME COMMAND ...]
      the first command is the reference; every run must exit 0
As a module:
  rounds(named_runs, runs, warmup) with named_runs [(name, callable)], each
  callable running once and answering seconds (or None: its wall time counts)
  summary(result) -> text; the result is also JSON-ready.
"""

import argparse
import json
import shlex
import statistics
import subprocess
import sys
import time


def _timed(run):
    started = time.perf_counter()
    measured = run()
    wall = time.perf_counter() - started
    return wall if measured is None else measured


def _quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def rounds(named_runs, runs, warmup=1):
    """Runs every callable once per round, `warmup` rounds unrecorded and
    then `runs` recorded, rotating the order each round. Answers
    {"reference", "runs", "times": {name: [s]}, "variants": [{name,
    ratios, median_ratio, q1, q3, min, max}]}."""
    if len(named_runs) < 2:
        raise ValueError("a reference and at least one variant are needed")
    names = [name for name, _ in named_runs]
    if len(set(names)) != len(names):
        raise ValueError(f"names must differ: {names}")
    times = {name: [] for name in names}
    for number in range(warmup + runs):
        shift = number % len(named_runs)
        order = named_runs[shift:] + named_runs[:shift]
        measured = {name: _timed(run) for name, run in order}
        if number >= warmup:
            for name in names:
                times[name].append(measured[name])
    reference = names[0]
    variants = []
    for name in names[1:]:
        ratios = [b / a for a, b in zip(times[reference], times[name])]
        q1, q3 = _quartiles(ratios)
        variants.append({"name": name, "ratios": ratios, "median_ratio": statistics.median(ratios), "q1": q1,
                         "q3": q3, "min": min(ratios), "max": max(ratios)})
    return {"reference": reference, "runs": runs, "times": times, "variants": variants}


def summary(result):
    """Medians of each side (for scale only) and, per variant, the median of
    the rounds' ratios with its spread."""
    lines = []
    for name, values in result["times"].items():
        lines.append(f"  {name}: median {statistics.median(values):.3f} s "
                     f"(min {min(values):.3f}, max {max(values):.3f}, {len(values)} runs)")
    for variant in result["variants"]:
        lines.append(f"  ratio {variant['name']} / {result['reference']}, paired by round: "
                     f"median {variant['median_ratio']:.3f}, quartiles {variant['q1']:.3f}-{variant['q3']:.3f}, "
                     f"range {variant['min']:.3f}-{variant['max']:.3f}")
    return "\n".join(lines)


def command_run(argv):
    def run():
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise SystemExit(f"paired.py: {shlex.join(argv)} exited with status {done.returncode}:\n"
                             f"{done.stderr.decode(errors='replace')[-2000:]}")
        return None
    return run


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--json")
    parser.add_argument("-n", nargs=2, action="append", metavar=("NAME", "COMMAND"), required=True)
    args = parser.parse_args(argv)
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    try:
        result = rounds([(name, command_run(shlex.split(command))) for name, command in args.n], args.runs,
                        args.warmup)
    except ValueError as error:
        parser.error(str(error))
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(result, out, indent=1)
    print(summary(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
