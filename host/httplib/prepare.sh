#!/usr/bin/env bash
# Prints the folder of the host's cpp-httplib: Debian's source package with
# cpp-httplib-bounds.patch applied, split into httplib.h (declarations) and httplib.cc (the rest)
# as upstream's split.py does. Made once per version and patch, in the cache beside the
# converter's dependencies; host/CMakeLists.txt runs this when it configures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=cpp-httplib=0.11.4+ds-1+deb12u1
cache=${XDG_CACHE_HOME:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache}/ombrel/httplib
key=$(cat "$0" "$here/cpp-httplib-bounds.patch" | sha256sum | cut -c1-16)
dir=$cache/$key
log() { printf '[httplib] %s\n' "$*" >&2; }

if [ ! -f "$dir/.ready" ]; then
  mkdir -p "$cache"
  tmp=$(mktemp -d "$cache/.tmp.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  log "fetching Debian's $source into $dir"
  # Debian replaces a version when it publishes a fix: then take the current one and say so.
  (cd "$tmp" && apt-get source -q "$source" >/dev/null 2>apt.err) || {
    log "pinned source unavailable ($source), taking Debian's current one"
    (cd "$tmp" && apt-get source -q "${source%%=*}" >/dev/null 2>apt.err) || {
      cat "$tmp/apt.err" >&2
      log "apt-get source failed: deb-src entries are set up by scripts/setup.sh"; exit 1; }; }
  pkg=$(find "$tmp" -maxdepth 1 -mindepth 1 -type d -name 'cpp-httplib-*' | head -1)
  [ -n "$pkg" ] || { log "source of cpp-httplib not unpacked"; exit 1; }
  patch -s -p1 -d "$pkg" < "$here/cpp-httplib-bounds.patch"
  mkdir -p "$tmp/out"
  awk -v h="$tmp/out/httplib.h" -v cc="$tmp/out/httplib.cc" '
    BEGIN {
      border = "// ----------------------------------------------------------------------------"
      print "#include \"httplib.h\"" > cc
      print "namespace httplib {" > cc
    }
    index($0, border) { impl = !impl; next }
    impl { gsub(/inline /, ""); print > cc; next }
    { print > h }
    END { print "} // namespace httplib" > cc }
  ' "$pkg/httplib.h"
  cp "$pkg/LICENSE" "$tmp/out/LICENSE"
  touch "$tmp/out/.ready"
  rm -rf "$dir"
  mv "$tmp/out" "$dir"
fi
printf '%s\n' "$dir"
