#!/usr/bin/env bash
# What one search costs against a bare expat parse of the same library file, each
# pair run in turn (A B A B ...) so that a machine whose speed drifts slows both
# alike; every ratio is taken pair by pair and the median printed.
#   exact scan / bare parse          sorrelby-scan --format=json, default criteria
#   fuzzy 80/80 / exact scan         --name=80 --artist=80 against the defaults
#   peak memory of the exact scan    /usr/bin/time -v's maximum resident set
#   second search / first search     RepeatSearchBench: reading time of a second
#                                    search in the same process, against the first
#                                    one's (opening the library included)
# Usage: [RUNS=n] [TRACKS=n] [FILES=1] bench/one_parse.sh [BUILD_DIR] [LIBRARY.xml]
#   RUNS pairs of each (default 5); TRACKS of a generated library (default 100000);
#   FILES=1 creates its music files (about 3 % missing); LIBRARY.xml: use that file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
tracks=${TRACKS:-100000}
. "$root/bench/common.sh" "${1:-$root/build}" src/cli/sorrelby-scan tools/sorrelby-genlib \
  bench/ExpatParseFile bench/RepeatSearchBench
scan=$build/src/cli/sorrelby-scan
genlib=$build/tools/sorrelby-genlib
parse=$build/bench/ExpatParseFile
repeat=$build/bench/RepeatSearchBench

library=${2:-}
if [ -z "$library" ]; then
  library=$work/Library.xml
  files=()
  [ "${FILES:-0}" = 1 ] && files=(--create-files)
  "$genlib" --tracks "$tracks" "${files[@]}" --music-folder "$work/Music" \
    --output "$library" >/dev/null
  mkdir -p "$work/Music"
fi

# One timed run: prints "wall_s cpu_s peak_MiB".
timed() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
    { cat "$work/err.txt" >&2; exit 1; }
  awk '{ printf "%s %.2f %.1f\n", $1, $2 + $3, $4 / 1024 }' "$work/time.txt"
}


# pair NAME_A NAME_B -- A... -- B...: RUNS runs of each in turn; prints medians and ratios.
pair() {
  local name_a=$1 name_b=$2
  shift 2
  local a=() b=()
  shift # --
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  timed "${a[@]}" >/dev/null # warm-up: the file into the page cache
  : >"$work/pairs.txt"
  for ((i = 0; i < runs; i++)); do
    read -r aw ac am < <(timed "${a[@]}")
    read -r bw bc bm < <(timed "${b[@]}")
    echo "$aw $ac $am $bw $bc $bm" >>"$work/pairs.txt"
  done
  local col
  for col in 1 2 3 4 5 6; do awk -v c=$col '{ print $c }' "$work/pairs.txt" | median >"$work/m$col"; done
  awk '{ print $1 / $4 }' "$work/pairs.txt" | median >"$work/rw"
  awk '{ print ($5 > 0 ? $2 / $5 : 0) }' "$work/pairs.txt" | median >"$work/rc"
  printf '%-28s wall %6.2f s  cpu %6.2f s  peak %6.1f MiB\n' "$name_a" "$(cat "$work/m1")" \
    "$(cat "$work/m2")" "$(cat "$work/m3")"
  printf '%-28s wall %6.2f s  cpu %6.2f s  peak %6.1f MiB\n' "$name_b" "$(cat "$work/m4")" \
    "$(cat "$work/m5")" "$(cat "$work/m6")"
  printf '%-28s wall %6.2f x  cpu %6.2f x   (median of %d pairs)\n' "$name_a / $name_b" \
    "$(cat "$work/rw")" "$(cat "$work/rc")" "$runs"
}

echo "library: $library ($(stat -c %s "$library") bytes); load: $(cut -d' ' -f1-3 /proc/loadavg)"
pair "exact scan" "bare parse" -- "$scan" --format=json "$library" -- "$parse" "$library"
pair "fuzzy 80/80" "exact scan" -- "$scan" --format=json --name=80 --artist=80 "$library" \
  -- "$scan" --format=json "$library"

"$repeat" "$library" >/dev/null # warm-up
: >"$work/repeat.txt"
for ((i = 0; i < runs; i++)); do "$repeat" "$library" >>"$work/repeat.txt"; done
# Fields: open O read1 R1 read2 R2 search1 S1 search2 S2 rows N
for field in 2 4 6; do awk -v f=$field '{ print $f }' "$work/repeat.txt" | median >"$work/r$field"; done
awk '{ print $6 / ($2 + $4) }' "$work/repeat.txt" | median >"$work/rr"
printf 'second search, same process: open %.3f s, first reading %.3f s, second reading %.3f s\n' \
  "$(cat "$work/r2")" "$(cat "$work/r4")" "$(cat "$work/r6")"
printf '%-28s %.3f   (second reading / (open + first reading), median of %d)\n' \
  "second / first search" "$(cat "$work/rr")" "$runs"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
