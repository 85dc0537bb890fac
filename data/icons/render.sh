#!/usr/bin/env bash
# Renders the fixed-size PNGs of the icon from its SVG (rsvg-convert, Debian's
# librsvg2-bin). The PNGs are committed so that a build needs no SVG renderer;
# run this again after changing the SVG.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
svg="$here/hicolor/scalable/apps/org.quirelle.Davoz.svg"
for size in 16 22 24 32 48 64 128 256; do
  dir="$here/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" "$svg" --output "$dir/org.quirelle.Davoz.png"
done
