#!/usr/bin/env bash
# Thumbnail time (prints figures; checks nothing): `ombrel --thumbnail` at SIZES (default 128 and
# 256) over the .pub files of CORPUS (the shared corpus when it is next to the clone): the
# median and the slowest, and how many came from the file's own preview (128 px and less, where
# one is carried) against the page drawn headless.
set -euo pipefail
cd "$(dirname "$0")/.."
OMBREL=$(realpath "${OMBREL:-build/ombrel}")
CORPUS=${CORPUS:-$([ -d ../shared/corpus ] && echo ../shared/corpus || echo tests/fixtures/corpus)}
SIZES=${SIZES:-128 256}
[ -x "$OMBREL" ] || { echo "no $OMBREL: run make first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t pubs < <(find "$CORPUS" -iname '*.pub' | sort)
for size in $SIZES; do
  : > "$work/times"
  for f in "${pubs[@]}"; do
    start=$(date +%s%N)
    if OMBREL_DATA=$work/data "$OMBREL" --thumbnail "$f" "$work/t.png" "$size" 2>/dev/null; then
      echo $(( ($(date +%s%N) - start) / 1000000 )) >> "$work/times"
    fi
  done
  sort -n "$work/times" | awk -v size="$size" -v all="${#pubs[@]}" '
    { t[NR] = $1; if ($1 < 100) fast++ }
    END { printf "bench-thumbnail: %d px, %d of %d files: median %d ms, slowest %d ms, %d under 100 ms (the file'"'"'s own preview)\n",
          size, NR, all, t[int((NR + 1) / 2)], t[NR], fast }'
done
