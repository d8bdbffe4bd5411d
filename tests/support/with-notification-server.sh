#!/usr/bin/env bash
# Runs a command on a private session bus that carries a notification server: dunst on an
# Xvfb display of its own, in a throwaway HOME and XDG directories that are removed afterwards.
#
#   with-notification-server.sh [--no-server] COMMAND [ARGS...]
#
# --no-server leaves the bus without any notification server. The bus has no service
# directories, so nothing is ever auto-started on it. The command sees
# MORVANTIDE_NOTIFICATION_SERVER=dunst (or none) and DISPLAY of the server's X display.
set -euo pipefail

server=dunst
if [ "${1:-}" = "--no-server" ]; then
    server=none
    shift
fi

if [ -z "${MORVANTIDE_NOTIFY_INNER:-}" ]; then
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/morvantide-notify.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    mkdir -p "$tmp/home" "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/runtime"
    chmod 700 "$tmp/runtime"
    cat >"$tmp/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$tmp/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    # Alerts stay on screen until closed, so the test decides when they go.
    mkdir -p "$tmp/config/dunst"
    cat >"$tmp/config/dunst/dunstrc" <<EOF
[global]
    markup = full
    history_length = 100
    show_indicators = no
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
EOF
    rc=0
    env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
        HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
        XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" \
        MORVANTIDE_NOTIFY_INNER="$tmp" MORVANTIDE_NOTIFICATION_SERVER="$server" \
        dbus-run-session --config-file="$tmp/bus.conf" -- "$0" "$@" || rc=$?
    exit $rc
fi

tmp=$MORVANTIDE_NOTIFY_INNER
unset MORVANTIDE_NOTIFY_INNER
server=$MORVANTIDE_NOTIFICATION_SERVER
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

has_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

if [ "$server" = dunst ]; then
    Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$tmp/display" ] && break
        sleep 0.05
    done
    [ -s "$tmp/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$tmp/display")"
    dunst -config "$XDG_CONFIG_HOME/dunst/dunstrc" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        has_owner org.freedesktop.Notifications && break
        sleep 0.05
    done
    has_owner org.freedesktop.Notifications || { echo "dunst did not start" >&2; exit 1; }
fi

rc=0
"$@" || rc=$?
exit $rc
