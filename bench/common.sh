# Sourced by the benchmark scripts: the build's programs and a work folder.
# Usage: . "$(dirname "$0")/common.sh" BUILD_DIR PROGRAM...   (paths below BUILD_DIR)
# Sets `build` and `work` (a temporary folder removed on exit, which also keeps
# anything a run writes out of the user's data) and stops unless each program is
# built.
build=$1
shift
for program in "$@"; do
  [ -x "$build/$program" ] || { echo "missing $build/$program: build it first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
