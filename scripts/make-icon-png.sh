#!/usr/bin/env bash
# Draws the window's 256x256 PNG icon from its SVG drawing (web/ui/icon.svg -> the PNG named by
# the argument, build/web/ui/icon-256.png). Redraws only when the SVG is newer.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=web/ui/icon.svg
png=${1:-build/web/ui/icon-256.png}
mkdir -p "$(dirname "$png")"
[ "$png" -nt "$svg" ] && exit 0
command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing: run 'make setup' (librsvg2-bin)" >&2; exit 1; }
rsvg-convert --width 256 --height 256 --format png --output "$png.tmp" "$svg"
mv "$png.tmp" "$png"
