#!/usr/bin/env bash
# Takes screenshots of Sorrelby under Xvfb: the main window idle, running and with
# results, the search dialog's two pages and the other dialogs.
# Usage: scripts/screenshots.sh [OUTPUT_FOLDER]   (default: build/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/screenshots}")
"$root/scripts/setup.sh" "$root/build" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The pictures' own demo library, with its music files, and a data folder of their own.
"$root/build/tools/sorrelby-genlib" --demo --tracks 600 --seed 7 --output "$work/Library.xml" >/dev/null
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
  "$root/build/tools/screenshots/sorrelby-screenshots" "$out" "$work/Library.xml"
echo "Screenshots in $out"
