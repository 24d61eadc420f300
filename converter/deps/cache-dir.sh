#!/usr/bin/env bash
# Prints the folder of the cached dependency build: the cache root, then a key that changes
# whenever what goes into the libraries changes (source versions, patches, build description,
# compile flags, compilers). converter/build.sh and converter/CMakeLists.txt both ask this script,
# so they always agree on the folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/versions.sh"
{
  printf '%s\n' "${DEB_SOURCES[@]}" "$NATIVE_FLAGS" "$WASM_FLAGS" "${ICU_CONVERTERS[@]}"
  cat "$here/CMakeLists.txt" "$here/versions.sh" "$here"/patches/*.patch
  gcc -dumpfullversion; g++ -dumpfullversion
  em++ --version 2>/dev/null | head -1 || true
} | sha256sum | cut -c1-16 | sed "s|^|${XDG_CACHE_HOME:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache}/ombrel/deps/|"
