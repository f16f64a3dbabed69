#!/usr/bin/env bash
# Window benchmark: a 256 MiB download from nginx through the real window
# under Wine (click to "ファイルを確認しています…", which the window shows once
# the body is in and before the check starts) against the HTTP client alone under
# Wine. Goal: window <= 1.15 x client alone. Figures only; nothing asserts.
#
#   bench/window/run_bench.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
#
# BUILD_DIR (default build/windows) is a Windows build in either form of the
# package check; the script builds the targets it needs and starts and stops
# a Wine session of its own (bench/wine_session.sh), beside any session a
# test run is using in that folder. The client alone and the window run
# alternately, and the figure is the median of the rounds' ratios. The package
# it serves is signed by another publisher: it passes every step of either
# check but the last, so each attempt does the whole check (the check's text
# stays on screen meanwhile, long enough for the 50 ms poll) and the window
# can be clicked again.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath -m "${1:-build/windows}")
size_mib=${2:-256}
runs=${3:-5}
cmake --build "$build" -j 2 --target qiro_download qiro_e2e_driver qiro_window_bench_get qiro_demo_package \
  qiro_package_stub qiro_test_pki
work="$build/bench-window"
rm -rf "$work"; mkdir -p "$work"
bench/make_signed_package.sh "$build" "$size_mib" other_publisher "$work/qiro_plakor.exe"
# shellcheck disable=SC1091
source bench/wine_session.sh
trap bench_wine_stop EXIT
bench_wine_start "$build" "$build/bench-window-session"
python3 bench/window/measure.py --build-dir "$build" --runs "$runs" --package "$work/qiro_plakor.exe"
