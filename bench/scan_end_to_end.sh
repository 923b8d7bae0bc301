#!/usr/bin/env bash
# sorrelby-scan end to end (open the library, read it, sort, group, print JSON)
# against a bare expat parse of the same file, on generated libraries of 10,000
# and 100,000 tracks. Wall time and peak memory from /usr/bin/time -v.
# Each figure is the fastest of REPEAT runs (default 3), which steadies it on a
# busy machine.
# Usage: [REPEAT=n] bench/scan_end_to_end.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeat=${REPEAT:-3}
. "$root/bench/common.sh" "${1:-$root/build}" src/cli/sorrelby-scan tools/sorrelby-genlib \
  bench/ExpatParseFile
scan=$build/src/cli/sorrelby-scan
genlib=$build/tools/sorrelby-genlib
parse=$build/bench/ExpatParseFile

# Runs a command REPEAT times under /usr/bin/time -v; prints "seconds peak_MiB"
# of the fastest run.
measure() {
  : >"$work/runs.txt"
  for ((i = 0; i < repeat; i++)); do
    /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt" >&2; exit 1; }
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
                                             for (i = 1; i <= n; i++) s = s * 60 + p[i] }
                /Maximum resident set size/ { kb = $2 }
                END { printf "%.3f %.1f\n", s, kb / 1024 }' "$work/time.txt" >>"$work/runs.txt"
  done
  sort -n "$work/runs.txt" | head -n 1
}

printf '%-8s %-22s %9s %9s %8s\n' tracks run seconds peak_MiB x_parse
for tracks in 10000 100000; do
  library=$work/Library$tracks.xml
  "$genlib" --tracks "$tracks" --create-files --music-folder "$work/Music$tracks" \
    --output "$library" >/dev/null
  read -r parse_s parse_mib < <(measure "$parse" "$library")
  printf '%-8s %-22s %9s %9s %8s\n' "$tracks" "bare expat parse" "$parse_s" "$parse_mib" 1.0
  for run in exact "fuzzy 80/80" "exact via automation"; do
    case $run in
      exact) args=() ;;
      "fuzzy 80/80") args=(--name=80 --artist=80) ;;
      "exact via automation") args=(--via-automation) ;;
    esac
    read -r s mib < <(measure "$scan" --format=json "${args[@]}" "$library")
    ratio=$(awk -v a="$s" -v b="$parse_s" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')
    printf '%-8s %-22s %9s %9s %8s\n' "$tracks" "$run" "$s" "$mib" "$ratio"
  done
  printf '%-8s file size %s bytes\n' "$tracks" "$(stat -c %s "$library")"
done
