#!/usr/bin/env bash
# Checks that the run command stays a newcomer's command:
#   1. its build (run.sh --build-only, which installs its package set first) of a fresh clone
#      makes the app and the demo service, with their resources, and no test, fuzz or benchmark
#      executable;
#   2. its package set (install-deps.sh --run) holds none of the test-only packages, and what
#      apt installs with it (its dependencies, recommendations left out as the script installs)
#      brings no desktop session, tray, window manager, notification server, X server, keyring
#      daemon, screen reader or fuzzing and benchmark tool.
#
#   scripts/check-run-set.sh             clones this checkout's HEAD into a temporary folder
#   scripts/check-run-set.sh --in-place  builds in this checkout's own build folder (CI, on its
#                                        fresh clone, before the test command builds the rest)
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "check-run-set: $*" >&2
  exit 1
}

# The run command's build of a fresh clone.
if [ "${1:-}" = "--in-place" ]; then
  source_dir=$PWD
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvantide-run-set.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  git clone -q . "$scratch/clone"
  source_dir=$scratch/clone
fi
build_dir=${MORVANTIDE_BUILD_DIR:-build}
(cd "$source_dir" && bash scripts/run.sh --build-only)
bin=$source_dir/$build_dir/bin
for file in morvantide morvantide-demo-service; do
  [ -x "$bin/$file" ] || fail "the run command's build lacks $file"
done
for file in share/morvantide/logo.png \
            share/icons/hicolor/128x128/apps/com.morvantide.desktop.png \
            share/applications/com.morvantide.desktop.desktop; do
  [ -f "$source_dir/$build_dir/$file" ] || fail "the run command's build lacks $file"
done
extra=$(find "$source_dir/$build_dir" -type f -executable \( -name 'tst_*' -o -name 'fuzz_*' \
          -o -name 'typist' -o -name 'morvantide-bench-*' \) -printf '%P\n' | sort)
[ -z "$extra" ] || fail "the run command's build made test executables: $(tr '\n' ' ' <<<"$extra")"
echo "check-run-set: the run command's build has the app and the demo service, and no test executable"

mapfile -t run_set < <(bash scripts/install-deps.sh --list run)
mapfile -t package_set < <(bash scripts/install-deps.sh --list package)
mapfile -t test_set < <(bash scripts/install-deps.sh --list test)

# The test-only packages are the test set's beyond the package set.
test_only=()
for p in "${test_set[@]}"; do
  if ! printf '%s\n' "${package_set[@]}" | grep -qxF "$p"; then
    test_only+=("$p")
  fi
done
[ ${#test_only[@]} -gt 0 ] || fail "the test set adds nothing to the run set"
for p in "${test_only[@]}"; do
  if printf '%s\n' "${run_set[@]}" | grep -qxF "$p"; then
    fail "the run set holds the test-only package $p"
  fi
done
# What else must not come along: sessions and services that would change a person's desktop
# (D-Bus may start a notification server or a keyring in place of their own).
unwanted=(sway weston kwin-wayland gnome-shell gnome-shell-extension-appindicator xfce4-panel
          trayer openbox dunst mako-notifier notification-daemon xfce4-notifyd xvfb
          xserver-xorg-core xwayland gnome-keyring keepassxc libkf5wallet-bin at-spi2-core orca
          speech-dispatcher waybar xcompmgr clang valgrind libbenchmark-dev)
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
            --no-replaces --no-enhances "${run_set[@]}" 2>/dev/null | grep -v '^ ' | sort -u)
[ -n "$closure" ] || fail "apt-cache knows none of the run set's packages"
for p in "${unwanted[@]}"; do
  if grep -qxF "$p" <<<"$closure"; then
    fail "installing the run set brings $p"
  fi
done
echo "check-run-set: the run set (${#run_set[@]} packages) holds none of the ${#test_only[@]} test-only ones and brings none of ${#unwanted[@]} unwanted"
