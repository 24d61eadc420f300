#!/usr/bin/env bash
# The whole test suite, RUNS times in a row (default 3), in a fresh clone of this checkout's
# committed HEAD, with stress-ng loading the machine beside it (prints figures; each run's
# closing line and wall time, then the total). STRESS gives stress-ng's load (default: 8 CPU,
# 2 disk and 2 memory workers of 1 GiB); CLONE the folder to clone into (default: a new one
# under TMPDIR, removed at the end unless a run failed). Exit status 0 only when every run passed.
set -uo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-3}
STRESS=${STRESS:---cpu 8 --io 2 --vm 2 --vm-bytes 1G}
command -v stress-ng >/dev/null || { echo "stress-ng is not installed: run scripts/setup.sh" >&2; exit 1; }
clone=${CLONE:-$(mktemp -d)/ombrel}
made=$([ -z "${CLONE:-}" ] && echo "${clone%/ombrel}")
# Tests run parts of themselves as another user (nobody), who must reach the clone: mktemp's
# folder is private to us.
[ -n "$made" ] && chmod 755 "$made"
git clone -q "$(pwd)" "$clone" || exit 1

# shellcheck disable=SC2086  # STRESS is a list of words
stress-ng $STRESS --quiet &
stress=$!
cleanup() {
  kill "$stress" 2>/dev/null
  wait "$stress" 2>/dev/null
  [ -n "$made" ] && [ "$failed" -eq 0 ] && rm -rf "$made"
}
failed=0
trap cleanup EXIT

for run in $(seq 1 "$RUNS"); do
  start=$(date +%s)
  (cd "$clone" && make test) >"$clone.run$run.log" 2>&1
  status=$?
  last=$(tail -1 "$clone.run$run.log")
  echo "run $run: $last (exit $status) in $(( $(date +%s) - start )) s; log $clone.run$run.log"
  [ "$status" -eq 0 ] || { failed=$((failed + 1)); grep -n '^not ok' "$clone.run$run.log" | head -20; }
done
echo "$((RUNS - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
