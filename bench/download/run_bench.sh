#!/usr/bin/env bash
# The whole download of a 256 MiB package (controller, UI-thread hand-offs,
# HTTP client, file, SHA-256 verification) from a loopback server: wall time
# with hyperfine and peak memory with /usr/bin/time -v, on the host and, given
# a Windows build folder, under Wine. On demand only, not part of the tests.
# Usage: bench/download/run_bench.sh [HOST_BUILD_DIR] [WINDOWS_BUILD_DIR] [RUNS]
#   defaults: build/dl-host (none) 5
set -euo pipefail
cd "$(dirname "$0")/../.."
host_build=$(realpath -m "${1:-build/dl-host}")
win_build=${2:-}
runs=${3:-5}
size=$((256 << 20))

cmake --build "$host_build" -j2 --target qiro_download_bench >/dev/null
bench="$host_build/bench/download/qiro_download_bench"
hyperfine --runs "$runs" --warmup 1 "$bench $size"
/usr/bin/time -v "$bench" "$size" 2>&1 | grep -E '^done|FAILED|Maximum resident'

if [[ -n "$win_build" ]]; then
  win_build=$(realpath -m "$win_build")
  cmake --build "$win_build" -j2 --target qiro_download_bench >/dev/null
  tests/wine/wine-session start "$win_build"
  trap 'tests/wine/wine-session stop "$win_build"' EXIT
  hyperfine --runs "$runs" --warmup 1 "tests/wine/wine-run $win_build/bench/download/qiro_download_bench.exe $size"
fi
