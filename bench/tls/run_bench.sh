#!/usr/bin/env bash
# The download over https (Schannel) vs plain http, under Wine, on demand
# (not part of the tests): 256 MiB from one nginx on loopback that serves
# the same file on a plain and a TLS port (the test PKI's server
# certificate; the demo root is trusted in the Wine session only).
# Goal: the median of the rounds' https / http ratios at most 1.3. Also peak memory
# (max RSS) for 64 MiB and 256 MiB, which must not grow with the size.
# Usage: bench/tls/run_bench.sh [WINDOWS_BUILD_DIR] [RUNS]   (defaults: build/windows 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
win_build=$(realpath -m "${1:-build/windows}")
runs=${2:-5}
work="$win_build/bench-tls"
mkdir -p "$work/www" "$work/out"

cmake --build "$win_build" -j2 --target qiro_http_get qiro_test_pki qiro_trust_root >/dev/null
# The program's own client (bench/http), given https URLs.
get="$win_build/bench/http/qiro_http_get.exe"

# Random data, so nothing along the way can take shortcuts.
for size_mib in 64 256; do
  f="$work/www/file_${size_mib}m.bin"
  [[ -f "$f" && $(stat -c %s "$f") -eq $((size_mib << 20)) ]] || head -c $((size_mib << 20)) /dev/urandom >"$f"
done

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
http_port=$(free_port)
https_port=$(free_port)
python3 tools/nginx/nginx_server.py start --work "$work/nginx" --root "$work/www" --port "$http_port" \
  --tls "$https_port=$win_build/pki/tls_server" >/dev/null
# shellcheck disable=SC1091
source bench/wine_session.sh  # from the root, where the script runs
cleanup() {
  python3 tools/nginx/nginx_server.py stop --work "$work/nginx" || true
  bench_wine_stop
  rm -f "$work"/out/*
}
trap cleanup EXIT
bench_wine_start "$win_build" "$work"

echo "=== Wine, 256 MiB: http vs https, paired by round (ratio = https / http)"
python3 bench/paired.py --runs "$runs" \
  -n http "wine $get http://localhost:$http_port/file_256m.bin Z:$work/out/plain.bin" \
  -n https "wine $get https://localhost:$https_port/file_256m.bin Z:$work/out/tls.bin"
cmp "$work/out/plain.bin" "$work/www/file_256m.bin" && echo "http content: identical"
cmp "$work/out/tls.bin" "$work/www/file_256m.bin" && echo "https content: identical"

echo "=== peak memory under Wine (max RSS in KiB)"
for scheme in http https; do
  port=$http_port
  [[ $scheme == https ]] && port=$https_port
  for size_mib in 64 256; do
    rss=$(/usr/bin/time -v wine "$get" "$scheme://localhost:$port/file_${size_mib}m.bin" "Z:$work/out/m.bin" 2>&1 |
      awk -F': ' '/Maximum resident/ {print $2}')
    echo "$scheme ${size_mib} MiB: $rss"
  done
done
