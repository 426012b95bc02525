#!/usr/bin/env bash
# Renders tarvelon.svg into the hicolor sizes (PNG), kept in the repository so
# that a build needs no SVG renderer. Run after changing the drawing
# (needs rsvg-convert, Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" tarvelon.svg -o "hicolor/${size}x${size}/tarvelon.png"
done
