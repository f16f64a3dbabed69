#!/usr/bin/env bash
# Download through Debian's squid vs direct, both from nginx on loopback,
# under Wine, with qiro_http_get.exe (the project's client with the system's
# services, so the user's proxy settings apply). On demand, not a test.
# The prefix's Internet Options name squid as the proxy; the direct URL is
# 127.0.0.1, which the rules never send to a proxy, and the proxied URL names
# qiro-dist.invalid, which only squid's own hosts file resolves.
# Usage: bench/proxy/run_bench.sh [WINDOWS_BUILD_DIR] [RUNS] [SIZE_MIB]
#   defaults: build/windows 5 256
set -euo pipefail
cd "$(dirname "$0")/../.."
win_build=$(realpath -m "${1:-build/windows}")
runs=${2:-5}
size_mib=${3:-256}
work="$win_build/bench-proxy"
mkdir -p "$work/www" "$work/out"

cmake --build "$win_build" -j2 --target qiro_http_get >/dev/null
wget="$win_build/bench/http/qiro_http_get.exe"
file="$work/www/file_${size_mib}m.bin"
[[ -f "$file" && $(stat -c %s "$file") -eq $((size_mib << 20)) ]] || head -c $((size_mib << 20)) /dev/urandom >"$file"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
nginx_port=$(free_port)
squid_port=$(free_port)
python3 tools/nginx/nginx_server.py start --work "$work/nginx" --root "$work/www" --port "$nginx_port" >/dev/null
python3 tools/squid/squid_server.py start --work "$work/squid" --port "$squid_port" \
  --map qiro-dist.invalid=127.0.0.1 >/dev/null
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections'
# shellcheck disable=SC1091
source bench/wine_session.sh  # from the root, where the script runs
cleanup() {
  # The session is the bench's own (its Internet Options name a squid that
  # is about to go): stopping it is all the undoing it needs.
  bench_wine_stop
  python3 tools/squid/squid_server.py stop --work "$work/squid" || true
  python3 tools/nginx/nginx_server.py stop --work "$work/nginx" || true
  rm -f "$work"/out/*
}
trap cleanup EXIT

bench_wine_start "$win_build" "$work"
# Internet Options' blob: magic 0x46, counter, flags 3 (direct | proxy), the
# proxy, an empty bypass list and no script.
blob=$(python3 -c 'import struct,sys; p=sys.argv[1].encode(); print((struct.pack("<III",0x46,1,3)+struct.pack("<I",len(p))+p+struct.pack("<II",0,0)+bytes(32)).hex())' "127.0.0.1:$squid_port")
wine reg add "$key" /v DefaultConnectionSettings /t REG_BINARY /d "$blob" /f >/dev/null

path="/file_${size_mib}m.bin"
echo "=== Wine, ${size_mib} MiB: direct vs through squid, paired by round (ratio = squid / direct)"
python3 bench/paired.py --runs "$runs" \
  -n direct "wine $wget http://127.0.0.1:$nginx_port$path Z:$work/out/direct.bin" \
  -n squid "wine $wget http://qiro-dist.invalid:$nginx_port$path Z:$work/out/squid.bin"
cmp "$work/out/direct.bin" "$file" && echo "direct content: identical"
cmp "$work/out/squid.bin" "$file" && echo "squid content: identical"
python3 tools/squid/squid_server.py access-log --work "$work/squid" |
  grep -c "GET http://qiro-dist.invalid:$nginx_port$path" | sed 's/^/requests seen by squid: /'
