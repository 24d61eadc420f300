#!/usr/bin/env bash
# Runs every test suite (C++ through CTest, JavaScript and browser tests through node's runner)
# and ends with one line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
passed=0 failed=0
log=$(mktemp -d)

if [ -f build/CTestTestfile.cmake ]; then
  ctest --test-dir build --output-on-failure -j"$(nproc)" 2>&1 | tee "$log/ctest.txt"
  total=$(sed -nE 's/.* tests failed out of ([0-9]+).*/\1/p' "$log/ctest.txt" | tail -1)
  bad=$(sed -nE 's/.* ([0-9]+) tests failed out of .*/\1/p' "$log/ctest.txt" | tail -1)
  if [ -n "$total" ]; then
    passed=$((passed + total - bad)); failed=$((failed + bad))
  elif grep -q 'No tests were found' "$log/ctest.txt"; then :
  else failed=$((failed + 1)); fi
fi

mapfile -t js < <(find tests -path tests/fixtures -prune -o -name '*.test.js' -print | sort)
if [ ${#js[@]} -gt 0 ]; then
  node --test --test-reporter=tap --test-concurrency=3 "${js[@]}" 2>&1 | tee "$log/node.txt"
  p=$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$log/node.txt" | tail -1)
  f=$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$log/node.txt" | tail -1)
  c=$(sed -nE 's/^# cancelled ([0-9]+)$/\1/p' "$log/node.txt" | tail -1)
  if [ -z "$p" ]; then failed=$((failed + 1)); else
    passed=$((passed + p)); failed=$((failed + ${f:-0} + ${c:-0})); fi
fi

rm -rf "$log"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
