#!/usr/bin/env bash
# A download broken off at 90 % and clicked again against a fresh one, both of
# SIZE bytes (default 1 GiB) through the download controller from a loopback
# server: each run prints the time from the click to the body's end and to
# the end of the check; this prints every run and the medians, and the
# continued click's share of a fresh one. On the host and, given a Windows
# build folder, under Wine. On demand only, not part of the tests.
# Usage: bench/download/run_resume_bench.sh [HOST_BUILD_DIR] [WINDOWS_BUILD_DIR] [RUNS] [SIZE]
#   defaults: build/dl-host (none) 5 1073741824
set -euo pipefail
cd "$(dirname "$0")/../.."
host_build=$(realpath -m "${1:-build/dl-host}")
win_build=${2:-}
runs=${3:-5}
size=${4:-$((1 << 30))}

# "BODY DONE": the two times of a run's line.
times_of() {
  sed -n 's/.*body ended after \([0-9.]*\) s, verified and done after \([0-9.]*\) s.*/\1 \2/p' <<<"$1"
}

# Runs "$@ SIZE" and "$@ SIZE --resume-at 90" RUNS times each, alternating.
compare() {
  local fresh=() continued=() line
  for ((i = 0; i < runs; ++i)); do
    line=$("$@" "$size" | tr -d '\r')
    echo "$line"
    fresh+=("$(times_of "$line")")
    line=$("$@" "$size" --resume-at 90 | tr -d '\r')
    echo "$line"
    continued+=("$(times_of "$line")")
  done
  printf '%s\n' "${fresh[@]}" >"$work/fresh"
  printf '%s\n' "${continued[@]}" >"$work/continued"
  python3 - "$work/fresh" "$work/continued" <<'PY'
import statistics, sys
def read(path):
    rows = [tuple(map(float, line.split())) for line in open(path) if line.strip()]
    return statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows)
fresh, continued = read(sys.argv[1]), read(sys.argv[2])
print(f"median transfer: fresh {fresh[0]:.3f} s, continued from 90 % {continued[0]:.3f} s: "
      f"{continued[0] / fresh[0]:.3f} of fresh")
print(f"median click to done (transfer and check): fresh {fresh[1]:.3f} s, continued {continued[1]:.3f} s: "
      f"{continued[1] / fresh[1]:.3f} of fresh")
PY
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --build "$host_build" -j2 --target qiro_download_bench >/dev/null
echo "host:"
compare "$host_build/bench/download/qiro_download_bench"

if [[ -n "$win_build" ]]; then
  win_build=$(realpath -m "$win_build")
  cmake --build "$win_build" -j2 --target qiro_download_bench >/dev/null
  tests/wine/wine-session start "$win_build"
  trap 'tests/wine/wine-session stop "$win_build"; rm -rf "$work"' EXIT
  echo "under Wine:"
  compare tests/wine/wine-run "$win_build/bench/download/qiro_download_bench.exe"
fi
