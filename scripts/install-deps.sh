#!/usr/bin/env bash
# Installs the Debian 12 packages Morvantide Desktop needs, for one purpose:
#
#   install-deps.sh --run       building and running the app and the demo service (the run command)
#   install-deps.sh --package   the same, and what building the Debian package needs (Install)
#   install-deps.sh --test      everything: the above, and what the tests, the benchmarks and the
#                               fuzzing need (the test command, CI); also the default
#   install-deps.sh --list SET  prints the packages of SET (run, package or test), one a line,
#                               and installs nothing
#
# Idempotent: only packages that are missing are installed, and when none is it says so in one
# line. Nothing else on the machine changes, except that --test also generates the two locales
# some text tests run under.
set -euo pipefail

# What building and running the app and the demo service needs, and no more: a person's own
# desktop brings its system tray, its notification server and its keyring.
run_packages=(
  # compiler and build tools
  cmake ninja-build g++ pkg-config
  # Qt, QCoro and the libraries the app and the demo service link
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qcoro-qt6-dev
  qt6-httpserver-dev qt6-websockets-dev libxcb1-dev libxcb-xtest0-dev libx11-dev
  # the text faces are fetched (curl) and converted with fontTools at build time
  curl python3-fonttools python3-brotli
  # the morvantide: URL handler registration and opening pages in the browser
  desktop-file-utils xdg-utils
)

# What building the Debian package adds (dpkg-shlibdeps finds the libraries' packages).
package_packages=(
  dpkg-dev
)

# What only the tests, the benchmarks and the fuzzing need.
test_packages=(
  # a private bus, a real keyring, notification servers, an X server, a window manager
  dbus dbus-bin gnome-keyring gcr libsecret-tools dunst xvfb xauth xdotool openbox
  # system trays that dock the icon by XEmbed and as a StatusNotifierItem
  trayer xfce4-panel
  # benchmarks (bench/run.sh): micro-benchmarks, instruction counts, tray and window probes
  libbenchmark-dev valgrind x11-utils
  # what a screen reader reads, through the accessibility bus (its bus and registry, and the
  # Python bindings the probe reads it with), and a real screen reader with its speech server
  at-spi2-core gir1.2-atspi-2.0 orca speech-dispatcher speech-dispatcher-audio-plugins
  # other keyrings users bring: KeePassXC's Secret Service, KWallet (kwalletd5 and its client)
  keepassxc libkf5wallet-bin kwalletcli libqca-qt5-2-plugins
  # one run of the text tests under a comma-decimal locale
  locales
  # the stand-in desktop portal (global shortcuts) on the private bus
  python3-dbus python3-gi
  # Wayland desktops started headless with XWayland (sway and its bars, weston, KWin, GNOME Shell
  # with the extension that hosts tray icons), the Qt Wayland plugin the other application of
  # those tests runs on, screenshots and the X access control of XWayland
  sway waybar weston kwin-wayland xwayland qt6-wayland grim x11-xserver-utils
  gnome-shell gnome-shell-extension-appindicator
  # an X compositor, and picture comparisons
  xcompmgr imagemagick
  # the package's checks (scripts/check-package.sh)
  file appstream
  # source formatting (the format target)
  clang-format
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
)

usage() {
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

set_name=test
list=0
case "${1:-}" in
  "" | --test) set_name=test ;;
  --run) set_name=run ;;
  --package) set_name=package ;;
  --list)
    list=1
    set_name=${2:-}
    ;;
  -h | --help) usage ;;
  *) usage ;;
esac

packages=()
case "$set_name" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  *) usage ;;
esac

if [ "$list" = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# One query for all of them: asking dpkg once per package takes seconds.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" {print $1}' || true)
missing=()
for p in "${packages[@]}"; do
  if ! grep -qxF "$p" <<<"$installed"; then
    missing+=("$p")
  fi
done

SUDO=
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
fi

# Another package manager (an unattended upgrade, a software centre) may hold apt's locks for a
# while: wait for it, up to ten minutes, instead of failing. The install waits by apt's own
# setting; the list update does not know it, so it is tried again while the lock is taken.
lock_wait=600
apt_get() {
  local waited=0 log
  log=$(mktemp)
  while true; do
    if $SUDO apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>"$log"; then
      cat "$log" >&2
      rm -f "$log"
      return 0
    fi
    if ! grep -qiE 'could not get lock|unable to acquire|is another process using it' "$log" ||
       [ "$waited" -ge "$lock_wait" ]; then
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
    if [ "$waited" = "0" ]; then
      echo "Another package manager is busy; waiting for it to finish (up to $((lock_wait / 60)) minutes)..." >&2
    fi
    sleep 5
    waited=$((waited + 5))
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Packages: installing ${#missing[@]} missing (of ${#packages[@]}): ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Packages: up to date (${#packages[@]} for the $set_name set)"
fi

# Some view tests run under German and Turkish number, date and case rules; a locale must exist
# for the C library to switch to it.
if [ "$set_name" = test ]; then
  for name in de_DE tr_TR; do
    if ! locale -a 2>/dev/null | grep -qix "$name.utf8"; then
      echo "Locales: generating $name.UTF-8"
      $SUDO localedef -i "$name" -f UTF-8 "$name.UTF-8"
    fi
  done
fi
