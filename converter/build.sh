#!/usr/bin/env bash
# Builds the converter's dependencies (cached) and its WebAssembly module into web/app/.
set -euo pipefail
