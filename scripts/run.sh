#!/usr/bin/env bash
# Sets up, generates the demo library (once) and runs Sorrelby on it.
# Usage: scripts/run.sh [sorrelby-scan options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build" >/dev/null
demo="$root/demo"
library="$demo/iTunes Music Library.xml"
if [ ! -f "$library" ]; then
  "$root/build/tools/sorrelby-genlib" --demo --tracks 2000 --output "$library"
fi
exec "$root/build/src/cli/sorrelby-scan" "$@" "$library"
