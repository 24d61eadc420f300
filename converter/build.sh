#!/usr/bin/env bash
# Builds the converter's dependencies (cached outside the clone) and its WebAssembly module into
# build/web/document/convert/pub2svg.mjs and .wasm (the generated half of the served tree, beside
# the worker that imports it). Safe to run again: a cached build is reused, and the module is only
# relinked when its sources changed.
#   converter/build.sh           dependencies (native and wasm) and the module
#   converter/build.sh native    only the native dependencies (enough for build/pub2json and tests)
#   converter/build.sh fuzz      native dependencies instrumented for the fuzzer (clang)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-all}
jobs=$(nproc)
here=$root/converter/deps
source "$here/versions.sh"
deps=$("$here/cache-dir.sh")
# Debian's emscripten runs its optimizer with node and needs the system's node modules.
export NODE_PATH=/usr/share/nodejs

log() { printf '[converter] %s\n' "$*" >&2; }

fetch_sources() {
  [ -f "$deps/src/.ready" ] && return
  log "fetching Debian sources into $deps/src"
  rm -rf "$deps/src" "$deps/src.tmp"
  mkdir -p "$deps/src.tmp/pkg"
  # Debian replaces a version when it publishes a fix: then take the current one and say so.
  (cd "$deps/src.tmp/pkg" && apt-get source -q "${DEB_SOURCES[@]}" >/dev/null 2>apt.err) || {
    log "pinned sources unavailable (${DEB_SOURCES[*]}), taking Debian's current ones"
    (cd "$deps/src.tmp/pkg" && apt-get source -q "${DEB_SOURCES[@]%%=*}" >/dev/null 2>apt.err) || {
      cat "$deps/src.tmp/pkg/apt.err" >&2
      log "apt-get source failed: deb-src entries are set up by scripts/setup.sh"; exit 1; }; }
  local pkg
  for pkg in zlib icu librevenge libmspub; do
    local dir
    dir=$(find "$deps/src.tmp/pkg" -maxdepth 1 -mindepth 1 -type d -name "$pkg-*" | head -1)
    [ -n "$dir" ] || { log "source of $pkg not unpacked"; exit 1; }
    mv "$dir" "$deps/src.tmp/$pkg"
  done
  rm -rf "$deps/src.tmp/pkg"
  local p
  for p in "$here"/patches/*.patch; do
    local target
    target=$(sed -nE '1s|^--- ([^/]+)/.*|\1|p' "$p")
    patch -s -p1 -d "$deps/src.tmp/$target" < "$p"
  done
  touch "$deps/src.tmp/.ready"
  mv "$deps/src.tmp" "$deps/src"
}

# ICU's data filter needs ICU's data sources, which Debian does not ship: take the prebuilt
# package apart instead and keep only what libmspub uses. The package must keep the name
# icudt72l, or ICU silently finds no converter at all.
icu_data() {
  [ -f "$deps/icudata/icudt72l_dat.c" ] && return
  log "subsetting ICU data"
  rm -rf "$deps/icudata" && mkdir -p "$deps/icudata/items"
  local full=$deps/src/icu/source/data/in/icudt72l.dat
  printf '%s\n' "${ICU_CONVERTERS[@]}" > "$deps/icudata/list.txt"
  icupkg -d "$deps/icudata/items" -x "$deps/icudata/list.txt" "$full"
  (cd "$deps/icudata" && icupkg -tl -s items -a list.txt new icudt72l.dat)
  genccode -d "$deps/icudata" "$deps/icudata/icudt72l.dat" >/dev/null
  # Debian's genccode names the array after the file; ICU links against icudt72_dat.
  sed -i 's/\bicudt72l_dat\b/icudt72_dat/' "$deps/icudata/icudt72l_dat.c"
  grep -q 'icudt72_dat={' "$deps/icudata/icudt72l_dat.c"
}

boost_headers() {
  # Header-only parts of Boost, from Debian's libboost-dev; a folder of its own so that the
  # wasm compiler does not see the rest of /usr/include.
  [ -d /usr/include/boost ] || { log "Boost headers missing (apt-get install libboost-dev)"; exit 1; }
  mkdir -p "$deps/boost"
  ln -sfn /usr/include/boost "$deps/boost/boost"
}

build_libs() { # native, wasm or fuzz (native, instrumented for libFuzzer)
  local flavour=$1; shift
  [ -f "$deps/$flavour/.ready" ] && return
  local launcher=() flags=""
  case $flavour in
    native) flags=$NATIVE_FLAGS ;;
    wasm) launcher=(emcmake); flags=$WASM_FLAGS ;;
    fuzz) flags="-O1 -g -fsanitize=address,fuzzer-no-link"
          set -- -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$@" ;;
  esac
  log "building $flavour libraries (this takes a while the first time)"
  local start=$SECONDS
  rm -rf "$deps/build-$flavour" "$deps/$flavour"
  "${launcher[@]}" cmake -S "$here" -B "$deps/build-$flavour" -G Ninja \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_INSTALL_PREFIX="$deps/$flavour" -DSRC="$deps/src" -DBOOST_INCLUDE="$deps/boost" \
    -DICU_DATA_C="$deps/icudata/icudt72l_dat.c" "$@" >"$deps/build-$flavour.log" 2>&1 \
    && cmake --build "$deps/build-$flavour" -j"$jobs" >>"$deps/build-$flavour.log" 2>&1 \
    || { tail -30 "$deps/build-$flavour.log" >&2; exit 1; }
  cmake --install "$deps/build-$flavour" >/dev/null
  rm -rf "$deps/build-$flavour"
  touch "$deps/$flavour/.ready"
  log "$flavour libraries built in $((SECONDS - start)) s"
}

build_module() {
  local out=$root/build/converter-wasm
  mkdir -p "$root/build"
  emcmake cmake -S "$root/converter/wasm" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DDEPS="$deps/wasm" -DWASM_FLAGS="$WASM_FLAGS" -DOUT_DIR="$root/build/web/document/convert" >"$out.log" 2>&1 \
    && cmake --build "$out" -j"$jobs" >>"$out.log" 2>&1 || { tail -30 "$out.log" >&2; exit 1; }
}

mkdir -p "$deps"
fetch_sources
icu_data
boost_headers
case $what in
  native) build_libs native ;;
  fuzz) build_libs fuzz ;;
  all) build_libs native; build_libs wasm; build_module
       # Builds under other keys belong to older sources or to other checkouts being worked on
       # at the same time: drop only those nobody has used for two weeks.
       touch "$deps"
       find "$(dirname "$deps")" -mindepth 1 -maxdepth 1 -type d ! -name "$(basename "$deps")" \
         ! -newermt '-14 days' -exec rm -rf {} + ;;
  *) log "unknown target $what"; exit 2 ;;
esac
