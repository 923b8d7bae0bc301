#!/usr/bin/env bash
# Sets up, generates the demo library (once) and starts Sorrelby on it. Without a
# display it says so and searches the demo library with sorrelby-scan instead.
# Usage: scripts/run.sh [sorrelby-scan options...]   (the options apply without a display)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
demo="$root/demo"
library="$demo/iTunes Music Library.xml"
if [ ! -f "$library" ]; then
  echo "run: generating the demo library (once) into $demo" >&2
  "$root/build/tools/sorrelby-genlib" --demo --tracks 2000 --output "$library" >&2
fi
export ITUNES_LIBRARY_XML="$library"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/src/app/sorrelby"
fi
echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open." >&2
echo "Searching the demo library with sorrelby-scan instead; run scripts/run.sh on a desktop for the window." >&2
exec "$root/build/src/cli/sorrelby-scan" "$@" "$library"
