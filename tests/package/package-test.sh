#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch root and
# runs the programs from there: the package must hold everything they need, and
# dpkg-shlibdeps must have named the libraries they link. lintian, when present,
# must find no error.
# Usage: package-test.sh BUILD_DIR SORRELBY_GENLIB
set -euo pipefail
build=$1
genlib=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
debs=("$work"/out/sorrelby_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no sorrelby_<version>_amd64.deb in $work/out"
deb=${debs[0]}
echo "built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6core6 libqt6widgets6 libexpat1 libstdc++6; do
  [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
done

root=$work/root
dpkg -x "$deb" "$root"
for file in usr/bin/sorrelby usr/bin/sorrelby-scan usr/lib/sorrelby/Loader.gif \
  usr/lib/sorrelby/help/guide.html usr/lib/sorrelby/help/guide.de.html \
  usr/lib/sorrelby/translations/sorrelby_de.qm \
  usr/share/applications/sorrelby.desktop usr/share/icons/hicolor/scalable/apps/sorrelby.svg \
  usr/share/icons/hicolor/48x48/apps/sorrelby.png \
  usr/share/metainfo/io.github.sorrelby.Sorrelby.metainfo.xml \
  usr/share/man/man1/sorrelby-scan.1.gz usr/share/man/man1/sorrelby.1.gz \
  usr/share/doc/sorrelby/copyright; do
  [ -e "$root/$file" ] || fail "the package lacks /$file"
done
# The link in bin/ must reach the program inside the scratch root too.
[ "$(readlink "$root/usr/bin/sorrelby")" = ../lib/sorrelby/sorrelby ] || fail "bin/sorrelby is not a relative link"
gzip -t "$root/usr/share/man/man1/sorrelby-scan.1.gz" || fail "the man page is not gzipped"

scan=$root/usr/bin/sorrelby-scan
version=$("$scan" --version)
[ "$version" = "sorrelby-scan $(dpkg-deb -f "$deb" Version)" ] || fail "--version printed '$version'"

"$genlib" --tracks 300 --seed 3 --output "$work/Library.xml" >/dev/null
"$scan" --format=json "$work/Library.xml" >"$work/groups.json" 2>"$work/scan.err" ||
  { cat "$work/scan.err" >&2; fail "the search from the package failed"; }
python3 - "$work/groups.json" <<'PY' || fail "the search from the package found no groups"
import json, sys
found = json.load(open(sys.argv[1]))
assert found["tracks"] > 0, "no tracks"
assert found["groups"], "no groups"
print("searched %d tracks, %d groups" % (found["tracks"], len(found["groups"])))
PY

if command -v lintian >/dev/null; then
  lintian --allow-root "$deb" >"$work/lintian.txt" 2>&1 || true
  cat "$work/lintian.txt"
  ! grep -q '^E: ' "$work/lintian.txt" || fail "lintian found errors"
fi
echo "package ok"
