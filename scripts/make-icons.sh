#!/usr/bin/env bash
# Renders the application icon (resources/icons/sorrelby.svg) to the PNG sizes of
# the desktop's icon theme, under resources/icons/hicolor/. Run it after changing
# the icon and commit the PNGs.
# Usage: scripts/make-icons.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" sorrelby-render-pictures >/dev/null
QT_QPA_PLATFORM=offscreen "$build/resources/sorrelby-render-pictures" icons "$root/resources/icons/hicolor"
# Smaller files; the pictures stay the same.
if command -v optipng >/dev/null; then
  optipng -quiet -o2 "$root"/resources/icons/hicolor/*/apps/sorrelby.png
fi
echo "Wrote $root/resources/icons/hicolor"
