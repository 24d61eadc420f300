#!/usr/bin/env bash
# Draws the window's 256x256 PNG icon from its SVG drawing (web/ui/icon.svg -> web/ui/icon-256.png).
# Redraws only when the SVG is newer, so a repeated build leaves web/ untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=web/ui/icon.svg
png=web/ui/icon-256.png
[ "$png" -nt "$svg" ] && exit 0
command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing: run 'make setup' (librsvg2-bin)" >&2; exit 1; }
rsvg-convert --width 256 --height 256 --format png --output "$png.tmp" "$svg"
mv "$png.tmp" "$png"
