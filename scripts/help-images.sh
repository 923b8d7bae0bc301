#!/usr/bin/env bash
# Refreshes the guide's pictures in resources/help/images/ from the screenshot
# program: the main window shrunk to the guide's width, the results cut at full
# size to their first columns, the dialogs as they are. With a language, the
# pictures of the window in that language, for its guide page, go to
# resources/help/images/LANGUAGE/.
# Usage: scripts/help-images.sh [LANGUAGE]   (for example: scripts/help-images.sh de)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
language=${1:-}
if [ -n "$language" ]; then
  export LANGUAGE=$language
fi
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
"$root/scripts/screenshots.sh" "$shots" >/dev/null
images=$root/resources/help/images${language:+/$language}
mkdir -p "$images"
# No time stamps, so that unchanged pictures stay unchanged files.
# Usage: save NAME [ImageMagick operations...]
save() {
  local name=$1
  shift
  convert "$shots/$name.png" "$@" -strip -define png:exclude-chunks=date,time "$images/$name.png"
}
width=420
save idle -resize "${width}x"
save running -resize "${width}x"
save results -crop "${width}x300+0+0" +repage
# A dialog wider than the guide's page would give the whole page a sideways scroll.
for name in search-criteria search-options automark delete-confirm-files; do
  save "$name" -resize "${width}x>"
done
echo "Pictures in $images"
