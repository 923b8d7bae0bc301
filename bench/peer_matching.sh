#!/usr/bin/env bash
# sorrelby-scan's whole process against dupeGuru's music-mode matching step
# alone, on the same generated library (default 20,000 tracks of sorrelby-genlib
# defaults, no music files). dupeGuru is not part of the set-up: install it
# with `apt-get install dupeguru` (Debian 12 ships 4.3.1).
#
# Each round runs dupeGuru's matching once (bench/peer_matching.py, a fresh
# Python process; only the matching is timed, not the start-up or the reading
# of the file) and then sorrelby-scan --format=json once under /usr/bin/time
# (wall, user + system, peak memory): pairs in turn, so that a machine whose
# speed drifts slows both alike. Prints every round, the medians and the
# median of the rounds' ratios, with the load before and after.
#
# Modes (MODES, default "at aat"):
#   at   dupeGuru tag scan of artist + title, min match 80, word weighting
#        against sorrelby-scan --name=80 --artist=80
#   aat  dupeGuru tag scan of artist + album + title (its own default tags)
#        against sorrelby-scan --name=80 --artist=80 --album=80
#
# Usage: [RUNS=5] [TRACKS=20000] [MODES="at aat"] [PEER_OPTS=...] [LIBRARY=F.xml]
#        bench/peer_matching.sh [BUILD_DIR]
#   PEER_OPTS: more options for peer_matching.py (--no-word-weighting, --similar-words)
#   LIBRARY: an existing library to use instead of generating one
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
tracks=${TRACKS:-20000}
modes=${MODES:-at aat}
peer_python=/usr/bin/python3
if [ ! -f /usr/share/dupeguru/core/engine.py ] || ! "$peer_python" -c 'import mutagen' 2>/dev/null; then
  echo "dupeGuru is not installed: this comparison needs it (apt-get install dupeguru)" >&2
  exit 1
fi
. "$root/bench/common.sh" "${1:-$root/build}" src/cli/sorrelby-scan tools/sorrelby-genlib
scan=$build/src/cli/sorrelby-scan
library=${LIBRARY:-}
if [ -z "$library" ]; then
  library=$work/Library$tracks.xml
  "$build/tools/sorrelby-genlib" --tracks "$tracks" --output "$library" >/dev/null
fi

echo "library $library ($(stat -c %s "$library") bytes); load before: $(cat /proc/loadavg)"
for mode in $modes; do
  case $mode in
    at) fields=artist,title ours=(--name=80 --artist=80) ;;
    aat) fields=artist,album,title ours=(--name=80 --artist=80 --album=80) ;;
    *) echo "unknown mode $mode (at, aat)" >&2; exit 1 ;;
  esac
  echo "mode $mode: sorrelby-scan --format=json ${ours[*]}"
  printf '  %-5s %10s %10s %8s %8s %7s %8s %8s %9s %8s\n' round dG_match_s dG_group_s \
    dG_groups dG_in sg_wall sg_cpu sg_MiB sg_groups x_faster
  : >"$work/rounds.txt"
  for ((i = 1; i <= runs; i++)); do
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$scan" --format=json "${ours[@]}" \
      "$library" >"$work/ours.json" 2>/dev/null || { echo "sorrelby-scan failed" >&2; exit 1; }
    read -r wall user sys kb <"$work/time.txt"
    read -r our_groups our_in < <("$peer_python" -c 'import json, sys
d = json.load(open(sys.argv[1])); print(len(d["groups"]), sum(len(g["tracks"]) for g in d["groups"]))' \
      "$work/ours.json")
    # PEER_OPTS is a list of options.
    # shellcheck disable=SC2086
    "$peer_python" "$root/bench/peer_matching.py" "$library" --fields "$fields" ${PEER_OPTS:-} \
      --ours "$work/ours.json" >"$work/peer.txt"
    read -r match_s group_s _ groups in_groups < <(grep -v '^#' "$work/peer.txt")
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    ratio=$(awk -v a="$match_s" -v b="$wall" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')
    echo "$match_s $group_s $wall $cpu $ratio" >>"$work/rounds.txt"
    printf '  %-5s %10s %10s %8s %8s %7s %8s %8.1f %9s %8s\n' "$i" "$match_s" "$group_s" "$groups" \
      "$in_groups" "$wall" "$cpu" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" \
      "$our_groups/$our_in" "$ratio"
  done
  col() { awk -v c="$1" '{ print $c }' "$work/rounds.txt" | median; }
  echo "  median: dupeGuru matching $(col 1) s (grouping $(col 2) s); sorrelby-scan wall $(col 3) s," \
    "CPU $(col 4) s; sorrelby-scan faster by $(col 5)x (median of the rounds' ratios)"
  sed -n -e 's/^# \([0-9]* songs\)/  dupeGuru: \1/p' -e 's/^# \(tracks in groups\)/  last round, \1/p' \
    "$work/peer.txt"
done
echo "load after: $(cat /proc/loadavg)"
