#!/usr/bin/env bash
# How fast a package unpacks, and how much memory the stub takes, under Wine:
# a package of SIZE_MIB MiB in four large files plus 2000 small ones, against
# a plain copy of the same tree as the baseline.
#
#   bench/package/unpack_bench.sh BUILD_DIR [SIZE_MIB]
#
# BUILD_DIR is a Windows build with qiro_package_stub built and a Wine session
# started (tests/wine/wine-session start BUILD_DIR). Needs hyperfine.
set -euo pipefail
build=$(realpath "${1:?usage: unpack_bench.sh BUILD_DIR [SIZE_MIB]}")
size_mib=${2:-256}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
stub="$build/tools/package/qiro_package_stub.exe"
[[ -f "$stub" ]] || { echo "no $stub; build the target qiro_package_stub first" >&2; exit 1; }
export QIRO_WINE_SESSION_ENV="$build/wine-session/session.env"
[[ -f "$QIRO_WINE_SESSION_ENV" ]] || { echo "no Wine session in $build" >&2; exit 1; }

work="$build/bench-package"
rm -rf "$work"
mkdir -p "$work/tree/big" "$work/tree/small" "$work/package"
for i in 1 2 3 4; do
  head -c $((size_mib * 1024 * 1024 / 4)) /dev/urandom >"$work/tree/big/part$i.bin"
done
for i in $(seq 2000); do
  head -c 1024 /dev/urandom >"$work/tree/small/file$i.dat"
done
python3 "$source_dir/tools/package/pack.py" --stub "$stub" --out "$work/package/qiro_plakor.exe" \
  --root "$work/tree" --product qiro_plakor --version 1.0.0
ls -l "$work/package/qiro_plakor.exe"

hyperfine --warmup 1 --runs 5 \
  --prepare "rm -rf '$work/package/qiro_plakor' '$work/copy'" \
  -n unpack "'$source_dir/tests/wine/wine-run' '$work/package/qiro_plakor.exe'" \
  -n "cp -r (baseline)" "cp -r '$work/tree' '$work/copy'"

rm -rf "$work/package/qiro_plakor"
/usr/bin/time -v "$source_dir/tests/wine/wine-run" "$work/package/qiro_plakor.exe" 2>&1 |
  grep -E 'Maximum resident|Elapsed|展開'
diff -r "$work/tree" "$work/package/qiro_plakor" && echo "unpacked tree identical"
rm -rf "$work"
