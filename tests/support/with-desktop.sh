#!/usr/bin/env bash
# Runs a command on a throwaway desktop: its own HOME and XDG directories, a private D-Bus session
# bus and, with --x11, an Xvfb display of its own. No desktop environment is announced, so
# xdg-open uses its generic, desktop-entry based handling. The developer's own session bus,
# display and files are never touched; everything is removed afterwards.
#
#   with-desktop.sh [--x11] command [arguments...]
set -euo pipefail

x11=0
if [ "${1-}" = --x11 ]; then
  x11=1
  shift
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/morvantide-desktop.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap cleanup EXIT

mkdir -p "$root"/{home,config,data,cache,state,runtime}
chmod 700 "$root/runtime"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state"
export XDG_RUNTIME_DIR="$root/runtime"
export XDG_DATA_DIRS="${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION \
      KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID XDG_SESSION_DESKTOP
export BROWSER=false

if [ "$x11" = 1 ]; then
  unset DISPLAY
  exec 3>"$root/display"
  Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 1 100); do
    if [ -s "$root/display" ]; then
      break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      cat "$root/xvfb.log" >&2
      echo "with-desktop.sh: Xvfb did not start" >&2
      exit 1
    fi
    sleep 0.05
  done
  export DISPLAY=":$(head -n1 "$root/display")"
else
  unset DISPLAY
fi

status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
