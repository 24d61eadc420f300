#!/usr/bin/env bash
# Batch conversion benchmark against LibreOffice (prints figures; checks nothing). For each set of
# documents (the .pub files of the test corpus and of the shared corpus, then COPIES copies of
# the sample document) and each machine size (all cores, then two cores through taskset):
#   - ombrel --convert=pdf over the folder;
#   - LibreOffice headless converting the same .pub files to PDF in one call, and in four
#     parallel calls over quarters of the files (each with its own profile);
# with files/s, CPU seconds per file (user + system of every process started), peak memory
# (proportional set size summed over the process tree, sampled every 100 ms), and the median
# over documents of Ombrel's PDF size divided by LibreOffice's.
# OMBREL=path picks the program (default build/ombrel); CORPUS the folder of documents;
# COPIES (default 200); CORES=all|2|both.
set -euo pipefail
cd "$(dirname "$0")/.."
OMBREL=${OMBREL:-build/ombrel}
SAMPLE=${SAMPLE:-samples/SampleNewsletter.pub}
COPIES=${COPIES:-200}
# The shared corpus next to the clone when there is one (it has the real-world files too).
CORPUS=${CORPUS:-$([ -d ../shared/corpus ] && echo ../shared/corpus || echo tests/fixtures/corpus)}
CORES=${CORES:-both}
[ -x "$OMBREL" ] || { echo "no $OMBREL: run make first" >&2; exit 1; }
command -v soffice >/dev/null || echo "LibreOffice (soffice) is not installed: Ombrel only."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# PSS in kB of `root` and all its descendants.
tree_pss() {
  local root=$1 pids sum=0 pss
  pids=$(ps -e -o pid=,ppid= | awk -v root="$root" '
    { parent[$1] = $2 }
    END { for (p in parent) { q = p; while (q in parent && q != root && q > 1) q = parent[q]; if (q == root) print p } }')
  for p in $pids; do
    pss=$(awk '/^Pss:/ { print $2; exit }' "/proc/$p/smaps_rollup" 2>/dev/null || true)
    sum=$((sum + ${pss:-0}))
  done
  echo "$sum"
}

# CPU time is counted by a cpuacct control group where one can be made (it sees every process
# started, also those no parent waits for, such as a browser's helpers); else by GNU time.
CGROUPS=/sys/fs/cgroup/cpuacct
runs=0

# measure CMD...: runs it (under $PIN, e.g. taskset) and sets WALL, CPU (s) and PEAK_MB.
measure() {
  local start end peak=0 now cg=""
  runs=$((runs + 1))
  if mkdir "$CGROUPS/ombrel-bench-$$-$runs" 2>/dev/null; then cg="$CGROUPS/ombrel-bench-$$-$runs"; fi
  start=$(date +%s.%N)
  if [ -n "$cg" ]; then
    bash -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$cg" $PIN "$@" >"$work/last.log" 2>&1 &
  else
    /usr/bin/time -f '%U %S' -o "$work/cpu.txt" $PIN "$@" >"$work/last.log" 2>&1 &
  fi
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    now=$(tree_pss "$pid")
    [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.1
  done
  wait "$pid" || true
  end=$(date +%s.%N)
  WALL=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  if [ -n "$cg" ]; then
    CPU=$(awk '{ printf "%.2f", $1 / 1e9 }' "$cg/cpuacct.usage")
    rmdir "$cg" 2>/dev/null || true
  else
    CPU=$(awk '{ s = $1 + $2 } END { printf "%.2f", s }' "$work/cpu.txt")
  fi
  PEAK_MB=$(awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }')
}

# Four LibreOffice calls at once, each over a quarter of the files, each with its own profile.
soffice_four() {
  local out=$1; shift
  local files=("$@") i pids=()
  for i in 0 1 2 3; do
    local part=()
    local j
    for ((j = i; j < ${#files[@]}; j += 4)); do part+=("${files[j]}"); done
    [ ${#part[@]} -gt 0 ] || continue
    soffice -env:UserInstallation="file://$work/lo-profile-$i" --headless --convert-to pdf \
      --outdir "$out" "${part[@]}" >/dev/null 2>&1 &
    pids+=($!)
  done
  wait "${pids[@]}" || true
}
export -f soffice_four
export work

row() { # row LABEL FILES_DONE FILES_GIVEN
  printf '  %-30s %4d/%-4d %7.2f s %7s files/s %6s CPU s/file %6s MB peak\n' "$1" "$2" "$3" "$WALL" \
    "$(awk -v n="$2" -v s="$WALL" 'BEGIN { printf "%.2f", (s > 0 ? n / s : 0) }')" \
    "$(awk -v n="$3" -v c="$CPU" 'BEGIN { printf "%.3f", (n > 0 ? c / n : 0) }')" "$PEAK_MB"
}

count() { find "$1" -type f -name '*.pdf' 2>/dev/null | wc -l; }

# Median over documents converted by both of Ombrel's PDF size over LibreOffice's.
size_ratio() { # size_ratio OMBREL_DIR LO_DIR
  local f base lo
  while IFS= read -r f; do
    base=$(basename "$f" .pdf)
    lo=$(find "$2" -maxdepth 1 -iname "$base.pdf" | head -1)
    [ -n "$lo" ] && awk -v a="$(stat -c %s "$f")" -v b="$(stat -c %s "$lo")" 'BEGIN { if (b > 0) printf "%.3f\n", a / b }'
  done < <(find "$1" -type f -name '*.pdf') | sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.2f (%d documents)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), NR; else printf "n/a" }'
}

run_set() { # run_set LABEL FOLDER (flat folder of .pub files, unique names)
  local label=$1 dir=$2 n
  n=$(find "$dir" -maxdepth 1 -type f -iname '*.pub' | wc -l)
  echo "$label: $n .pub files, ${PIN:-all cores}"
  rm -rf "$work/om" "$work/lo1" "$work/lo4"
  measure "$OMBREL" --convert=pdf --out="$work/om" "$dir"
  row "ombrel --convert=pdf" "$(count "$work/om")" "$n"
  command -v soffice >/dev/null || return 0
  mapfile -t files < <(find "$dir" -maxdepth 1 -type f -iname '*.pub' | sort)
  mkdir -p "$work/lo1" "$work/lo4"
  measure soffice -env:UserInstallation="file://$work/lo-profile" --headless --convert-to pdf --outdir "$work/lo1" "${files[@]}"
  row "soffice, one call" "$(count "$work/lo1")" "$n"
  measure bash -c 'soffice_four "$@"' _ "$work/lo4" "${files[@]}"
  row "soffice, four calls at once" "$(count "$work/lo4")" "$n"
  echo "  PDF size, ombrel / LibreOffice (median): $(size_ratio "$work/om" "$work/lo1")"
}

# The sets: every .pub of both corpora, flattened with unique names; then copies of the sample.
mkdir -p "$work/corpus" "$work/copies"
i=0
while IFS= read -r f; do
  i=$((i + 1))
  cp "$f" "$work/corpus/$(printf '%03d' "$i")-$(basename "$f")"
done < <(find "$CORPUS" -type f -iname '*.pub' | sort)
for n in $(seq -w 1 "$COPIES"); do cp "$SAMPLE" "$work/copies/copie-$n.pub"; done

pins=()
case $CORES in all) pins=("") ;; 2) pins=("taskset -c 0,1") ;; *) pins=("" "taskset -c 0,1") ;; esac
for PIN in "${pins[@]}"; do
  run_set "Corpus" "$work/corpus"
  run_set "$COPIES copies of $(basename "$SAMPLE")" "$work/copies"
done
