#!/usr/bin/env bash
# Download benchmark of the HTTP client, on demand (not part of the tests):
#  (a) host qiro_http_get vs curl -o, 1 GiB from nginx on loopback (goal: median ratio <= 1.10)
#  (b) qiro_http_get.exe vs a bare Winsock recv+WriteFile loop, both under Wine (goal <= 1.2)
#  (c) peak memory (max RSS) of qiro_http_get for 64 MiB and 1 GiB (must not grow with the size)
#  plus the receive buffer sizes against the default (host and Wine) and the
#  progress-event count per interval.
# Every comparison runs its sides alternately and reports the ratio of each
# round (bench/paired.py): others' load on the machine drifts between runs.
# Usage: bench/http/run_bench.sh [HOST_BUILD_DIR] [WINDOWS_BUILD_DIR] [RUNS]
#   defaults: build/http-host build/http-win 5. Without a Windows build dir, (b) is skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
host_build=$(realpath -m "${1:-build/http-host}")
win_build=$(realpath -m "${2:-build/http-win}")
runs=${3:-5}
work="$host_build/bench-http"
mkdir -p "$work/www" "$work/tmp" "$work/out"

cmake --preset host -B "$host_build" >/dev/null
cmake --build "$host_build" -j2 --target qiro_http_get >/dev/null
have_windows=0
if [[ -d "$win_build" ]]; then
  cmake --preset windows -B "$win_build" >/dev/null
  cmake --build "$win_build" -j2 --target qiro_http_get winsock_recv_baseline >/dev/null
  have_windows=1
fi
get="$host_build/bench/http/qiro_http_get"

# Test files: random data, so nothing along the way can take shortcuts.
for size_mib in 64 1024; do
  f="$work/www/file_${size_mib}m.bin"
  [[ -f "$f" && $(stat -c %s "$f") -eq $((size_mib << 20)) ]] || head -c $((size_mib << 20)) /dev/urandom >"$f"
done

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $work/error.log;
pid $work/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  default_type application/octet-stream;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
# shellcheck disable=SC1091
source bench/wine_session.sh  # from the root, where the script runs
cleanup() {
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  bench_wine_stop
  rm -f "$work"/out/*
}
trap cleanup EXIT
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done
url="http://127.0.0.1:$port"

paired() { python3 bench/paired.py --runs "$runs" "$@"; }
# The receive buffer sizes against the default, 1 MiB (http/http_client.h).
sizes_against_default() {
  local get_cmd=$1 url_part=$2 out=$3
  paired -n 1024 "$get_cmd $url_part $out 1024" -n 256 "$get_cmd $url_part $out 256" \
    -n 512 "$get_cmd $url_part $out 512" -n 2048 "$get_cmd $url_part $out 2048"
}

echo "=== (a) host, 1 GiB: curl -o vs qiro_http_get (ratio = ours / curl)"
paired -n curl "curl -s -o $work/out/curl.bin $url/file_1024m.bin" \
  -n qiro_http_get "$get $url/file_1024m.bin $work/out/ours.bin"
cmp "$work/out/ours.bin" "$work/www/file_1024m.bin" && echo "content: identical"

echo "=== receive buffer, host, 1 GiB: each size against 1 MiB (ratio = size / 1 MiB)"
sizes_against_default "$get" "$url/file_1024m.bin" "$work/out/ours.bin"

echo "=== progress events for 1 GiB, host (work interval 0 ms = one per receive, 50 ms default)"
for interval in 0 50; do
  echo -n "interval $interval ms: "
  "$get" "$url/file_1024m.bin" "$work/out/ours.bin" 1024 "$interval" 2>&1
done

echo "=== (c) peak memory, host (max RSS in KiB)"
for size_mib in 64 1024; do
  rss=$(/usr/bin/time -v "$get" "$url/file_${size_mib}m.bin" "$work/out/ours.bin" 2>&1 | awk -F': ' '/Maximum resident/ {print $2}')
  echo "${size_mib} MiB: $rss"
done

if ((have_windows)); then
  bench_wine_start "$win_build" "$work"
  wget="$win_build/bench/http/qiro_http_get.exe"
  base="$win_build/bench/http/winsock_recv_baseline.exe"
  echo "=== (b) Wine, 1 GiB: bare Winsock loop vs qiro_http_get.exe (ratio = ours / bare)"
  paired -n winsock_recv_baseline "wine $base 127.0.0.1 $port /file_1024m.bin Z:$work/out/bare.bin" \
    -n qiro_http_get.exe "wine $wget $url/file_1024m.bin Z:$work/out/ours_win.bin"
  cmp "$work/out/ours_win.bin" "$work/www/file_1024m.bin" && echo "content: identical"
  cmp "$work/out/bare.bin" "$work/www/file_1024m.bin" && echo "baseline content: identical"
  echo "=== receive buffer, Wine, 1 GiB: each size against 1 MiB (ratio = size / 1 MiB)"
  sizes_against_default "wine $wget" "$url/file_1024m.bin" "Z:$work/out/ours_win.bin"
  echo "=== (c) peak memory under Wine (max RSS in KiB)"
  for size_mib in 64 1024; do
    rss=$(/usr/bin/time -v wine "$wget" "$url/file_${size_mib}m.bin" "Z:$work/out/ours_win.bin" 2>&1 | awk -F': ' '/Maximum resident/ {print $2}')
    echo "${size_mib} MiB: $rss"
  done
fi
