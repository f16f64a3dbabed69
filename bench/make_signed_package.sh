#!/usr/bin/env bash
# Packs SIZE_MIB of random bytes behind the package stub of a Windows build
# and signs the package with one of that build's test certificates.
#   bench/make_signed_package.sh BUILD_DIR SIZE_MIB CERT_NAME OUT
# CERT_NAME names BUILD_DIR/pki/CERT_NAME.crt and .key (demo_publisher,
# other_publisher, ...). The build must have its stub and test PKI built.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?BUILD_DIR}; size_mib=${2:?SIZE_MIB}; cert=${3:?CERT_NAME}; out=${4:?OUT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root"
head -c "$((size_mib << 20))" /dev/urandom >"$work/root/payload.bin"
python3 tools/package/pack.py --stub "$build/tools/package/qiro_package_stub.exe" --out "$work/unsigned.exe" \
  --root "$work/root" --product qiro_plakor --version 1.0.0
tools/publish/qiro-publish --in "$work/unsigned.exe" --out "$out" --product qiro_plakor --version 1.0.0 \
  --cert "$build/pki/$cert.crt" --key "$build/pki/$cert.key" --ca-file "$build/pki/demo_root.crt"
