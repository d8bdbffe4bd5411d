#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Morvantide Desktop need.
# Idempotent: only packages that are missing are installed; nothing happens when all are present.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qcoro-qt6-dev
  qtkeychain-qt6-dev libsecret-1-0 libxcb1-dev libx11-dev
  qt6-httpserver-dev qt6-websockets-dev
  # build: the text faces are fetched (curl, below) and converted with fontTools
  python3-fonttools python3-brotli
  # run and test: private bus, keyring, notifications, X server, desktop integration
  dbus dbus-bin gnome-keyring libsecret-tools dunst xvfb xauth xdotool openbox
  desktop-file-utils xdg-utils curl
  # test: system trays that dock the icon by XEmbed and as a StatusNotifierItem
  trayer xfce4-panel
  # benchmarks (bench/run.sh): micro-benchmarks, instruction counts, tray and window probes
  libbenchmark-dev valgrind x11-utils
  # test: what a screen reader reads, through the accessibility bus (its bus and registry, and
  # the Python bindings the probe reads it with)
  at-spi2-core gir1.2-atspi-2.0
  # test: one run of the text tests under a comma-decimal locale
  locales
  # test: the stand-in desktop portal (global shortcuts) on the private bus
  python3-dbus python3-gi
  # test: Wayland desktops started headless with XWayland (sway and its bar, weston, KWin,
  # GNOME Shell with the extension that hosts tray icons), the Qt Wayland plugin the other
  # application of those tests runs on, screenshots and the X access control of XWayland
  sway weston kwin-wayland xwayland qt6-wayland grim x11-xserver-utils
  gnome-shell gnome-shell-extension-appindicator
  # package and its checks (scripts/check-package.sh)
  dpkg-dev file appstream
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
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
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Some view tests run under German and Turkish number, date and case rules; a locale must exist
# for the C library to switch to it.
for name in de_DE tr_TR; do
  if ! locale -a 2>/dev/null | grep -qix "$name.utf8"; then
    echo "Generating the $name.UTF-8 locale"
    $SUDO localedef -i "$name" -f UTF-8 "$name.UTF-8"
  fi
done
