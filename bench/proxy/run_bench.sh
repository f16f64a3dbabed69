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
wine_started=0
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections'
saved_blob=""
cleanup() {
  if ((wine_started)); then
    if [[ -n "$saved_blob" ]]; then
      wine reg add "$key" /v DefaultConnectionSettings /t REG_BINARY /d "$saved_blob" /f >/dev/null 2>&1 || true
    else
      wine reg delete "$key" /v DefaultConnectionSettings /f >/dev/null 2>&1 || true
    fi
    tests/wine/wine-session stop "$win_build" || true
  fi
  python3 tools/squid/squid_server.py stop --work "$work/squid" || true
  python3 tools/nginx/nginx_server.py stop --work "$work/nginx" || true
  rm -f "$work"/out/*
}
trap cleanup EXIT

tests/wine/wine-session start "$win_build"
wine_started=1
# shellcheck disable=SC1090
source <(tests/wine/wine-session env "$win_build")
saved_blob=$(wine reg query "$key" /v DefaultConnectionSettings 2>/dev/null |
  awk '$1 == "DefaultConnectionSettings" {print $3}' || true)
# Internet Options' blob: magic 0x46, counter, flags 3 (direct | proxy), the
# proxy, an empty bypass list and no script.
blob=$(python3 -c 'import struct,sys; p=sys.argv[1].encode(); print((struct.pack("<III",0x46,1,3)+struct.pack("<I",len(p))+p+struct.pack("<II",0,0)+bytes(32)).hex())' "127.0.0.1:$squid_port")
wine reg add "$key" /v DefaultConnectionSettings /t REG_BINARY /d "$blob" /f >/dev/null

path="/file_${size_mib}m.bin"
# shellcheck disable=SC1091
source bench/hyperfine_stats.sh  # from the root, where the script runs

echo "=== Wine, ${size_mib} MiB: direct vs through squid (medians in s, ratio = squid / direct)"
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/proxy.json" \
  -n direct "wine $wget http://127.0.0.1:$nginx_port$path Z:$work/out/direct.bin" \
  -n squid "wine $wget http://qiro-dist.invalid:$nginx_port$path Z:$work/out/squid.bin" >"$work/proxy.txt"
cmp "$work/out/direct.bin" "$file" && echo "direct content: identical"
cmp "$work/out/squid.bin" "$file" && echo "squid content: identical"
grep -c "GET http://qiro-dist.invalid:$nginx_port$path" "$work/squid/access.log" | sed 's/^/requests seen by squid: /'
echo "medians: $(median "$work/proxy.json")  ratio: $(ratio "$work/proxy.json")"
