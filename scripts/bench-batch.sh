#!/usr/bin/env bash
# Batch conversion benchmark (prints figures; checks nothing):
#  1. the whole test corpus to PDF with `ombrel --convert=pdf`: files per second, peak memory;
#  2. LibreOffice headless, one `soffice --convert-to pdf` call for all files, when installed:
#     it is given the PowerPoint files Ombrel makes of the same documents (LibreOffice is only
#     ever used here as a reader of our own outputs), with the ratio of the two speeds;
#  3. memory as the folder grows: 10 and then 100 copies of the sample document (SAMPLE, the
#     one `make run` opens).
# Memory is the proportional set size (PSS) summed over the program and every process it
# started (the browser and its helpers), sampled every 100 ms; the peak is printed.
# OMBREL=path picks the program (default build/ombrel).
set -euo pipefail
cd "$(dirname "$0")/.."
OMBREL=${OMBREL:-build/ombrel}
CORPUS=tests/fixtures/corpus
SAMPLE=${SAMPLE:-samples/SampleNewsletter.pub}
[ -x "$OMBREL" ] || { echo "no $OMBREL: run make first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# PSS in kB of `root` and all its descendants.
tree_pss() {
  local root=$1 pids
  pids=$(ps -e -o pid=,ppid= | awk -v root="$root" '
    { parent[$1] = $2 }
    END { for (p in parent) { q = p; while (q in parent && q != root && q > 1) q = parent[q]; if (q == root) print p } }')
  local sum=0 pss
  for p in $pids; do
    pss=$(awk '/^Pss:/ { print $2; exit }' "/proc/$p/smaps_rollup" 2>/dev/null || true)
    sum=$((sum + ${pss:-0}))
  done
  echo "$sum"
}

# measure CMD...: runs it with output to $work/last.log; sets SECONDS_TAKEN and PEAK_MB.
measure() {
  local start end peak=0 now
  start=$(date +%s.%N)
  "$@" >"$work/last.log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    now=$(tree_pss "$pid")
    [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.1
  done
  wait "$pid" || true
  end=$(date +%s.%N)
  SECONDS_TAKEN=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  PEAK_MB=$(awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }')
}

rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.2f", (s > 0 ? n / s : 0) }'; }
count() { find "$1" -type f -name "*.$2" 2>/dev/null | wc -l; }

total=$(find "$CORPUS" -type f -iname '*.pub' | wc -l)
echo "Corpus: $total .pub files ($CORPUS)"

measure "$OMBREL" --convert=pdf --out="$work/ombrel" "$CORPUS"
ombrel_files=$(count "$work/ombrel" pdf)
ombrel_rate=$(rate "$ombrel_files" "$SECONDS_TAKEN")  # documents converted, as for LibreOffice
printf '%-34s %3d PDF in %6.2f s  %6s files/s  peak %5s MB\n' "ombrel --convert=pdf" \
  "$ombrel_files" "$SECONDS_TAKEN" "$ombrel_rate" "$PEAK_MB"

if command -v soffice >/dev/null; then
  "$OMBREL" --convert=pptx --out="$work/pptx" "$CORPUS" >/dev/null || true
  mkdir -p "$work/pptx-flat" "$work/lo"
  i=0
  while IFS= read -r f; do
    i=$((i + 1))
    cp "$f" "$work/pptx-flat/$i-$(basename "$f")"
  done < <(find "$work/pptx" -type f -name '*.pptx' | sort)
  measure soffice -env:UserInstallation="file://$work/lo-profile" --headless --convert-to pdf \
    --outdir "$work/lo" "$work"/pptx-flat/*.pptx
  lo_files=$(count "$work/lo" pdf)
  lo_rate=$(rate "$i" "$SECONDS_TAKEN")
  printf '%-34s %3d PDF in %6.2f s  %6s files/s  peak %5s MB\n' "soffice --convert-to pdf (PPTX in)" \
    "$lo_files" "$SECONDS_TAKEN" "$lo_rate" "$PEAK_MB"
  echo "Speed ratio ombrel / LibreOffice: $(awk -v a="$ombrel_rate" -v b="$lo_rate" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
else
  echo "LibreOffice (soffice) is not installed: no comparison."
fi

for copies in 10 100; do
  dir="$work/copies-$copies"
  mkdir -p "$dir"
  for n in $(seq -w 1 "$copies"); do cp "$SAMPLE" "$dir/copie-$n.pub"; done
  measure "$OMBREL" --convert=pdf --out="$work/out-$copies" "$dir"
  printf '%-34s %3d PDF in %6.2f s  %6s files/s  peak %5s MB\n' "$copies copies of $(basename "$SAMPLE")" \
    "$(count "$work/out-$copies" pdf)" "$SECONDS_TAKEN" "$(rate "$copies" "$SECONDS_TAKEN")" "$PEAK_MB"
done
