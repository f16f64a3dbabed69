#!/usr/bin/env bash
# The package check under Wine, on a package of SIZE_MIB signed by the demo
# publisher: the signer form against the digest form, each timed in-process
# (no Wine start-up), RUNS times. The machine has no network beyond
# loopback, so the figures also show what an offline user waits: the check
# never goes to the network (no revocation check, cache-only retrieval).
# Figures only; nothing asserts.
#
#   bench/signature/run_bench.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath -m "${1:-build/windows}")
size_mib=${2:-256}
runs=${3:-5}
cmake --build "$build" -j 2 --target qiro_signature_bench qiro_package_stub qiro_test_pki qiro_trust_root
work="$build/bench-signature"
rm -rf "$work"; mkdir -p "$work"
bench/make_signed_package.sh "$build" "$size_mib" demo_publisher "$work/qiro_plakor.exe"

own_session=0
if [[ ! -f "$build/wine-session/session.env" ]]; then
  tests/wine/wine-session start "$build"
  own_session=1
  trap 'tests/wine/wine-session stop "$build"' EXIT
fi
echo "$size_mib MiB signed package, $runs runs each, under Wine:"
tests/wine/wine-run "$build/bench/signature/qiro_signature_bench.exe" "Z:$work/qiro_plakor.exe" "$runs" \
  | tee "$work/result.json"
python3 - "$work/result.json" <<'PY'
import json, statistics, sys
result = json.loads(open(sys.argv[1]).read().strip().splitlines()[-1])
signer, digest = statistics.median(result["signer_ms"]), statistics.median(result["digest_ms"])
print(f"  signer form (table, WinVerifyTrust, chain, certificate, release): median {signer:.0f} ms; accepted: {result['accepted']}")
print(f"  digest form (SHA-256 of the whole file):                              median {digest:.0f} ms")
PY
/usr/bin/time -v tests/wine/wine-run "$build/bench/signature/qiro_signature_bench.exe" "Z:$work/qiro_plakor.exe" 1 \
  2>"$work/time.txt" >/dev/null
grep -E "Maximum resident|Elapsed" "$work/time.txt" | sed 's/^\s*/  one process, both checks once: /'

# The same package with a certificate table that claims 512 MiB (security
# directory and WIN_CERTIFICATE length alike; the file is extended sparsely
# to match): Windows' own check reads such a table whole into memory.
python3 - "$work/qiro_plakor.exe" "$work/huge_table.exe" <<'PY'
import shutil, struct, sys
source, target = sys.argv[1:3]
shutil.copyfile(source, target)
with open(target, "r+b") as f:
    head = f.read(4096)
    pe_at = struct.unpack_from("<I", head, 0x3C)[0]
    entry = pe_at + 24 + 112 + 8 * 4
    table_at = struct.unpack_from("<I", head, entry)[0]
    size = 512 << 20
    f.seek(entry + 4); f.write(struct.pack("<I", size))
    f.seek(table_at); f.write(struct.pack("<I", size))
    f.truncate(table_at + size)
PY
/usr/bin/time -v tests/wine/wine-run "$build/bench/signature/qiro_signature_bench.exe" "Z:$work/huge_table.exe" 1 \
  2>"$work/time_huge.txt" >"$work/result_huge.json"
echo "a 512 MiB certificate table: $(cat "$work/result_huge.json")"
grep -E "Maximum resident|Elapsed" "$work/time_huge.txt" | sed 's/^\s*/  one process, both checks once: /'
