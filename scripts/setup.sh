#!/usr/bin/env bash
# Installs what the build needs (Debian 12), then configures and builds, saying in a
# few lines what it is doing. The tools' own output goes to a log in the build
# folder and is shown whole when a step fails. Progress goes to standard error, so
# that the output of whatever runs next stays clean on standard output.
# Usage: scripts/setup.sh [BUILD_DIR] [extra CMake arguments...]
# SORRELBY_JOBS sets how many compile jobs run at once (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
jobs=${SORRELBY_JOBS:-$(nproc)}

say() { echo "setup: $*" >&2; }

packages=(cmake ninja-build g++ pkg-config clang-format libexpat1-dev zlib1g-dev libicu-dev googletest libgtest-dev libgmock-dev
          libbenchmark-dev qt6-base-dev qt6-multimedia-dev qt6-svg-dev xvfb xauth
          fonts-dejavu-core gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
          imagemagick desktop-file-utils
          qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
          dpkg-dev file lintian appstream)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

mkdir -p "$build"
log=$build/setup.log
: >"$log"

# Usage: logged DESCRIPTION COMMAND...   runs COMMAND into the log; on failure shows it.
logged() {
  local what=$1
  shift
  local start
  start=$(stat -c %s "$log")
  if ! "$@" >>"$log" 2>&1; then
    failed "$what" "$start"
  fi
}

# Usage: failed DESCRIPTION LOG_OFFSET   shows the failed step's whole output and stops.
failed() {
  say "$1 failed; its output follows (also in $log):"
  tail -c +$(($2 + 1)) "$log" >&2
  exit 1
}

if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${#missing[@]} Debian packages: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  logged "apt-get update" "${sudo_cmd[@]}" apt-get update -q
  logged "Installing the packages" "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
else
  say "the Debian packages the build needs are installed"
fi

say "configuring with CMake into $build"
logged "Configuring" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
# SORRELBY_BUILD_TARGETS=none: configure only, the caller builds what it needs.
if [ "${SORRELBY_BUILD_TARGETS:-all}" = none ]; then
  say "configured $build"
  exit 0
fi

# Ninja's "[done/total]" status, shown as one line that counts up on a terminal
# and as a line every tenth of the way otherwise (a CI log stays short).
say "building with $jobs jobs"
start=$(stat -c %s "$log")
set +e
NINJA_STATUS='[%f/%t] ' cmake --build "$build" --parallel "$jobs" 2>&1 | tee -a "$log" | {
  shown=-1
  while IFS= read -r line; do
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]] || continue
    done_=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    if [ -t 2 ]; then
      printf '\rsetup: building %d of %d' "$done_" "$total" >&2
    else
      tenth=$((done_ * 10 / total))
      if [ "$tenth" -ne "$shown" ]; then
        shown=$tenth
        say "building $done_ of $total"
      fi
    fi
  done
  if [ -t 2 ]; then echo >&2; fi
}
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || failed "Building" "$start"
say "built into $build"
