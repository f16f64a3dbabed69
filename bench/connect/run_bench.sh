#!/usr/bin/env bash
# How long a GET takes to fail when the server's SYNs go unanswered, on
# demand (not part of the tests): with the operating system's own connect
# timeout (as the download worker runs) and with a 20 s bound per address,
# and how soon a cancel 3 s into the wait ends it (as closing the window
# does), on the host and, given a Windows build folder with a running Wine
# session (tests/wine/wine-session start DIR), under Wine.
# Usage: bench/connect/run_bench.sh [HOST_BUILD_DIR] [WINDOWS_BUILD_DIR]
#   defaults: build/host, no Windows run. The unbounded runs take over 2 minutes each.
set -euo pipefail
cd "$(dirname "$0")/../.."
host_build=$(realpath -m "${1:-build/host}")
cmake --build "$host_build" -j2 --target connect_failure >/dev/null
"$host_build/bench/connect/connect_failure" 0 3000
for bound in 20000 0; do
  "$host_build/bench/connect/connect_failure" "$bound"
done
if [[ -n "${2:-}" ]]; then
  win_build=$(realpath -m "$2")
  cmake --build "$win_build" -j2 --target connect_failure >/dev/null
  tests/wine/wine-run "$win_build/bench/connect/connect_failure.exe" 0 3000
  for bound in 20000 0; do
    tests/wine/wine-run "$win_build/bench/connect/connect_failure.exe" "$bound"
  done
fi
