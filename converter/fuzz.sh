#!/usr/bin/env bash
# Bounded libFuzzer run over pub_convert_json, seeded with the test documents (`make fuzz-converter`).
# FUZZ_SECONDS (default 180) bounds the run; findings land in build/fuzz-converter/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
converter/build.sh fuzz
deps=$(converter/deps/cache-dir.sh)/fuzz
out=build/fuzz-converter
mkdir -p "$out/objects" "$out/artifacts" "$out/corpus"
flags=(-std=c++20 -O1 -g -fsanitize=address,fuzzer -DU_STATIC_IMPLEMENTATION -Iconverter/src -isystem "$deps/include")
objects=()
# The converter's sources as both builds list them, so that the target links whatever they add.
mapfile -t sources < <(sed -nE 's|^ *\$\{CMAKE_CURRENT_LIST_DIR\}/(src/[^ )]+\.cpp).*|converter/\1|p' converter/sources.cmake)
for src in "${sources[@]}" tests/converter/fuzz_pub_convert_json.cpp; do
  obj=$out/objects/$(echo "${src%.cpp}" | tr / _).o
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ]; then clang++ "${flags[@]}" -c "$src" -o "$obj"; fi
  objects+=("$obj")
done
clang++ "${flags[@]}" "${objects[@]}" -o "$out/fuzz_pub_convert_json" \
  "$deps/lib/libmspub.a" "$deps/lib/librevenge.a" "$deps/lib/libicui18n.a" "$deps/lib/libicuuc.a" \
  "$deps/lib/libicudata.a" "$deps/lib/libz.a"
find tests/fixtures/corpus tests/fixtures/pre2000 -iname '*.pub' -exec cp -n {} "$out/corpus/" \;
# A conversion over 10 s counts as a hang; runs stop at FUZZ_SECONDS.
"$out/fuzz_pub_convert_json" "$out/corpus" -max_total_time="${FUZZ_SECONDS:-180}" -timeout=10 \
  -rss_limit_mb=4096 -max_len=1100000 -print_final_stats=1 -artifact_prefix="$out/artifacts/"
