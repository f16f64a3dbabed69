#!/usr/bin/env bash
# Click to the end of a 256 MiB download through the real window under Wine,
# with the package check in each form: the default build (signer form) and a
# second build of the program in the digest form. Both get a package that
# passes every step of their check but the last (signed by another
# publisher; a digest that differs), so that each attempt does the whole
# check and the window can be clicked again. Figures only; nothing asserts.
#
#   bench/window/run_forms.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath -m "${1:-build/windows}")
size_mib=${2:-256}
runs=${3:-5}
digest_build="$build-digest-form"
cmake --build "$build" -j 2 --target qiro_download qiro_e2e_driver qiro_package_stub qiro_test_pki qiro_trust_root
host=$(sed -n 's/^QIRO_DIST_HOST:STRING=//p' "$build/CMakeCache.txt")
cmake --preset windows -B "$digest_build" -DQIRO_DIST_HOST="$host" -DQIRO_PACKAGE_SIGNER= \
  -DQIRO_PACKAGE_SHA256="$(printf '0%.0s' $(seq 64))" >/dev/null
# The harness expects the demo packages in every build it drives.
cmake --build "$digest_build" -j 2 --target qiro_download qiro_e2e_driver qiro_signed_packages qiro_trust_root

# shellcheck disable=SC1091
source bench/wine_session.sh
trap bench_wine_stop EXIT
work="$build/bench-forms"
rm -rf "$work"; mkdir -p "$work"
bench/make_signed_package.sh "$build" "$size_mib" other_publisher "$work/qiro_plakor.exe"

for form_build in "$build" "$digest_build"; do
  echo; echo "=== $(basename "$form_build"):" $(grep -E '^QIRO_PACKAGE_(SIGNER|SHA256):' "$form_build/CMakeCache.txt")
  bench_wine_start "$form_build" "$form_build/bench-forms-session"
  python3 bench/window/measure.py --build-dir "$form_build" --runs "$runs" --package "$work/qiro_plakor.exe" \
    --window-only || status=$?
  bench_wine_stop
  [[ -z "${status:-}" ]] || exit "$status"
done
