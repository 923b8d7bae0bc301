#!/usr/bin/env bash
# The window on large libraries, driven as a user drives it (bench/window_probe.py):
# the time to open the library and to search it, the longest time the window did
# not look at its events meanwhile, the time from a key or wheel step to the list
# repainted, and the window's peak memory against sorrelby-scan's on the same file
# and mode (/usr/bin/time's maximum resident set of each process).
# Usage: [SIZES="100000 300000 1000000"] [MODES="exact name80"] [LIBRARIES=DIR]
#        bench/window_memory.sh [BUILD_DIR]
#   LIBRARIES keeps the generated libraries (sorrelby-genlib defaults, no music
#   files, Library<N>.xml) and reuses them. The window only reads them: no run
#   deletes anything. Without DISPLAY an Xvfb of 1280 x 800 is started for the run.
#   SCREENSHOTS=DIR keeps a screenshot of each run's results there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sizes=${SIZES:-100000 300000}
modes=${MODES:-exact name80}
. "$root/bench/common.sh" "${1:-$root/build}" src/app/sorrelby src/cli/sorrelby-scan \
  tools/sorrelby-genlib
libraries=${LIBRARIES:-$work}
mkdir -p "$libraries"
for tool in xdotool import strace python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

if [ -z "${DISPLAY:-}" ]; then
  display=:$((60 + RANDOM % 30))
  Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb; rm -rf "$work"' EXIT
  export DISPLAY=$display
  sleep 1
fi

mode_args() {
  case $1 in
    exact) echo "" ;;
    name80) echo "--name=80 --artist=80" ;;
    *) echo "unknown mode $1" >&2; exit 2 ;;
  esac
}

field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }

printf '| tracks | mode | load | open s (loaded s) | search s | longest unpumped ms (load / search) | page down ms (median/max) | end / home ms | wheel ms (median/max) | window peak MiB | scan peak MiB | ratio |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for tracks in $sizes; do
  library=$libraries/Library$tracks.xml
  [ -s "$library" ] || "$build/tools/sorrelby-genlib" --tracks "$tracks" --output "$library" >/dev/null
  cat "$library" >/dev/null # into the page cache, for both programs alike
  for mode in $modes; do
    read -ra args <<<"$(mode_args "$mode")"
    load=$(cut -d' ' -f1 /proc/loadavg)
    /usr/bin/time -f '%M' -o "$work/scan-time.txt" "$build/src/cli/sorrelby-scan" --format=json \
      "${args[@]}" "$library" >/dev/null
    scan_mib=$(awk '{ printf "%.1f", $1 / 1024 }' "$work/scan-time.txt")
    figures=$(python3 "$root/bench/window_probe.py" "$build/src/app/sorrelby" "$library" "$mode" \
      "$work/window-$tracks-$mode.png")
    [ -n "${SCREENSHOTS:-}" ] && mkdir -p "$SCREENSHOTS" && cp "$work/window-$tracks-$mode.png" "$SCREENSHOTS/"
    window_mib=$(field "$figures" peak_mib)
    printf '| %s | %s | %s | %s (%s) | %s | %.0f / %.0f | %s | %s / %s | %s | %s | %s | %s |\n' \
      "$tracks" "$mode" "$load" "$(field "$figures" open_s)" "$(field "$figures" loaded_s)" \
      "$(field "$figures" search_s)" \
      "$(field "$figures" load_gap_ms)" "$(field "$figures" search_gap_ms)" \
      "$(field "$figures" pgdn_ms)" "$(field "$figures" end_ms | cut -d/ -f1)" \
      "$(field "$figures" home_ms | cut -d/ -f1)" "$(field "$figures" wheel_ms)" \
      "$window_mib" "$scan_mib" "$(awk -v w="$window_mib" -v s="$scan_mib" 'BEGIN { printf "%.2f", w / s }')"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
