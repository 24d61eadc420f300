#!/usr/bin/env bash
# Sharded conversion on one machine (prints figures; checks nothing): the same folder converted
# to PDF by one run, then by SHARDS runs at once (--shard=K/N, each its own data folder, one
# --out), wall time and files/s of each. The folder: the .pub files of CORPUS (the shared corpus
# when it is next to the clone), copied until there are at least FILES of them.
# OMBREL=path picks the program (default build/ombrel).
set -euo pipefail
cd "$(dirname "$0")/.."
OMBREL=$(realpath "${OMBREL:-build/ombrel}")
CORPUS=${CORPUS:-$([ -d ../shared/corpus ] && echo ../shared/corpus || echo tests/fixtures/corpus)}
FILES=${FILES:-150}
SHARDS=${SHARDS:-3}
[ -x "$OMBREL" ] || { echo "no $OMBREL: run make first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Lot"
mapfile -t pubs < <(find "$CORPUS" -iname '*.pub' ! -name 'EMPTY1.PUB' ! -name 'metadata.pub' | sort)
n=0
while [ "$n" -lt "$FILES" ]; do
  for f in "${pubs[@]}"; do
    [ "$n" -lt "$FILES" ] || break
    cp "$f" "$work/Lot/$n-$(basename "$f")"
    n=$((n + 1))
  done
done
cd "$work"

start=$(date +%s.%N)
OMBREL_DATA=$work/data-one "$OMBREL" --convert=pdf --out=Un Lot >/dev/null 2>&1 || true
one=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')

start=$(date +%s.%N)
for k in $(seq 1 "$SHARDS"); do
  OMBREL_DATA=$work/data-$k "$OMBREL" --convert=pdf --out=Parts "--shard=$k/$SHARDS" Lot >/dev/null 2>&1 &
done
wait
parts=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')

made_one=$(find Un -name '*.pdf' | wc -l)
made_parts=$(find Parts -name '*.pdf' | wc -l)
printf 'bench-shards: %d files, %d cores: one run %.1f s (%.1f files/s, %d PDF); %d shards at once %.1f s (%.1f files/s, %d PDF)\n' \
  "$n" "$(nproc)" "$one" "$(awk -v n="$n" -v t="$one" 'BEGIN { print n / t }')" "$made_one" "$SHARDS" "$parts" "$(awk -v n="$n" -v t="$parts" 'BEGIN { print n / t }')" "$made_parts"
