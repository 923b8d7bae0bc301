#!/usr/bin/env bash
# Every search mode of sorrelby-scan against a bare expat parse of the same library
# file, at several library sizes. Each pair runs in turn (scan, parse, scan, parse
# ...) so that a machine whose speed drifts slows both alike; every ratio is taken
# pair by pair and the median printed, for wall time and for CPU time (user +
# system, both threads of the scan). Peak memory is /usr/bin/time's maximum
# resident set of the scan, also per track.
# Usage: [RUNS=n] [SIZES="100000 300000 1000000"] [MODES="exact name80 ..."]
#        [LIBRARIES=DIR] [OUTPUTS=DIR] bench/search_modes.sh [BUILD_DIR]
#   RUNS pairs per figure (default 3); SIZES in tracks (default 100000 300000);
#   MODES a subset of: exact name80 name60 name90 sametime (default all);
#   LIBRARIES keeps the generated libraries (sorrelby-genlib defaults, no music
#   files) there and reuses them; OUTPUTS keeps each mode's JSON output there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}
sizes=${SIZES:-100000 300000}
modes=${MODES:-exact name80 name60 name90 sametime}
. "$root/bench/common.sh" "${1:-$root/build}" src/cli/sorrelby-scan tools/sorrelby-genlib \
  bench/ExpatParseFile
scan=$build/src/cli/sorrelby-scan
genlib=$build/tools/sorrelby-genlib
parse=$build/bench/ExpatParseFile
libraries=${LIBRARIES:-$work}
mkdir -p "$libraries"

mode_args() {
  case $1 in
    exact) echo "" ;;
    name80) echo "--name=80 --artist=80" ;;
    name60) echo "--name=60 --artist=60 --album=60" ;;
    name90) echo "--name=90 --no-artist" ;;
    sametime) echo "--same-time" ;;
    *) echo "unknown mode $1" >&2; exit 2 ;;
  esac
}

# One timed run: prints "wall_s cpu_s peak_KiB".
timed() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >"$work/out.json" 2>"$work/err.txt" ||
    { cat "$work/err.txt" >&2; exit 1; }
  awk '{ printf "%s %.2f %d\n", $1, $2 + $3, $4 }' "$work/time.txt"
}

column_median() { awk -v c="$1" '{ print $c }' "$work/pairs.txt" | median; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $runs pairs per figure"
printf '| tracks | mode | scan wall s | scan cpu s | parse wall s | x parse (wall) | x parse (cpu) | peak MiB | KiB/track |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for tracks in $sizes; do
  library=$libraries/Library$tracks.xml
  [ -s "$library" ] || "$genlib" --tracks "$tracks" --output "$library" >/dev/null
  timed "$parse" "$library" >/dev/null # warm-up: the file into the page cache
  for mode in $modes; do
    read -ra args <<<"$(mode_args "$mode")"
    : >"$work/pairs.txt"
    for ((i = 0; i < runs; i++)); do
      read -r sw sc sm < <(timed "$scan" --format=json "${args[@]}" "$library")
      [ -n "${OUTPUTS:-}" ] && mkdir -p "$OUTPUTS" && cp "$work/out.json" "$OUTPUTS/$tracks-$mode.json"
      read -r pw pc pm < <(timed "$parse" "$library")
      echo "$sw $sc $sm $pw $pc $pm" >>"$work/pairs.txt"
    done
    rw=$(awk '{ print $1 / $4 }' "$work/pairs.txt" | median)
    rc=$(awk '{ print ($5 > 0 ? $2 / $5 : 0) }' "$work/pairs.txt" | median)
    peak=$(column_median 3)
    printf '| %s | %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.1f | %.2f |\n' "$tracks" \
      "${mode}${args:+ (${args[*]})}" "$(column_median 1)" "$(column_median 2)" \
      "$(column_median 4)" "$rw" "$rc" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
      "$(awk -v k="$peak" -v n="$tracks" 'BEGIN { print k / n }')"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
