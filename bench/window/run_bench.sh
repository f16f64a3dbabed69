#!/usr/bin/env bash
# Window benchmark: a 256 MiB download from nginx through the real window
# under Wine (click to "ダウンロード完了") against the HTTP client alone under
# Wine. Goal: window <= 1.15 x client alone. Figures only; nothing asserts.
#
#   bench/window/run_bench.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
#
# BUILD_DIR (default build/windows) is a Windows build; the script builds the
# targets it needs and starts and stops its own Wine session there unless one
# is running already.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath -m "${1:-build/windows}")
size_mib=${2:-256}
runs=${3:-5}
cmake --build "$build" -j 2 --target qiro_download qiro_e2e_driver qiro_window_bench_get qiro_demo_package
own_session=0
if [[ ! -f "$build/wine-session/session.env" ]]; then
  tests/wine/wine-session start "$build"
  own_session=1
  trap 'tests/wine/wine-session stop "$build"' EXIT
fi
python3 bench/window/measure.py --build-dir "$build" --size-mib "$size_mib" --runs "$runs"
