#!/usr/bin/env bash
# Renders the icon's PNG sizes from its drawing, after a change to
# saver/resources/icon/vexa-saver.svg. Needs rsvg-convert (Debian package
# librsvg2-bin); the PNGs are kept in the tree, so building needs neither.
set -euo pipefail
dir=$(cd "$(dirname "$0")/../saver/resources/icon" && pwd)
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$dir/vexa-saver.svg" -o "$dir/vexa-saver-$size.png"
done
