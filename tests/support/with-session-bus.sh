#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus, with a throwaway HOME and XDG directories,
# and the desktop services a test asks for. Nothing of the developer's own session is used:
# the bus auto-starts nothing, and DISPLAY/WAYLAND_DISPLAY are cleared unless WITH_X starts a
# private X server.
#
#   tests/support/with-session-bus.sh [--] command [args...]
#
# Environment flags (each 0 or 1):
#   WITH_KEYRING=1        gnome-keyring-daemon serving org.freedesktop.secrets (default 1)
#   KEYRING_LOCKED=1      start the keyring without unlocking it (stores then need a prompt,
#                         and no prompter can start on this bus)
#   KEYRING_PASSWORD=pw   the throwaway keyring's password (default "pw")
#   WITH_X=1              a private Xvfb display (1440x900x24); DISPLAY points at it
#   WITH_NOTIFICATIONS=1  dunst serving org.freedesktop.Notifications (implies WITH_X); the
#                         command sees MORVANTIDE_NOTIFICATION_SERVER=dunst, else none
#   WITH_TRAY=xembed      a system tray at the bottom right of the display (trayer), which docks
#                         icons by XEmbed (implies WITH_X)
#   WITH_TRAY=sni         a panel along the top of the display with a notification area
#                         (xfce4-panel and its settings daemon), which hosts StatusNotifierItems
#                         on the bus and docks XEmbed icons too (implies WITH_X)
#   WITH_WM=1             a window manager (openbox) on the display (implies WITH_X)
#   WITH_PORTAL=1         the stand-in desktop portal with global shortcuts (stand-in-portal.py
#                         beside this script; its control interface sets what it answers)
#
# To add a service: write a start_<name> function below that starts it in the background,
# appends its pid to PIDS and waits until it is usable (wait_for_name helps), and call it from
# the inner part under its flag.
set -euo pipefail

if [ "${1:-}" = "--" ]; then
  shift
fi

if [ "${MORVANTIDE_BUS_INNER:-}" != "1" ]; then
  # Outer part: a throwaway home and a bus configuration without service activation.
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvantide-bus.XXXXXX")
  # A keyring daemon may still be writing its files for a moment after the bus ends: try the
  # removal a few times, and never let a leftover scratch folder fail the test it served.
  remove_scratch() {
    for _ in 1 2 3 4 5; do
      rm -rf "$scratch" 2>/dev/null && return 0
      sleep 0.2
    done
    return 0
  }
  trap remove_scratch EXIT
  mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" \
           "$scratch/runtime" "$scratch/dbus-services"
  chmod 700 "$scratch/runtime"
  cat > "$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$scratch/runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$scratch/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XAUTHORITY \
    -u GNOME_KEYRING_CONTROL -u SSH_AUTH_SOCK \
    MORVANTIDE_BUS_INNER=1 MORVANTIDE_BUS_SCRATCH="$scratch" \
    HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" \
    dbus-run-session --config-file="$scratch/bus.conf" -- "$0" "$@"
  status=$?
  set -e
  exit $status
fi

# Inner part: on the private bus.
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

# Waits (up to 10 s) until a bus name has an owner.
wait_for_name() {
  local name=$1
  for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner "string:$name" 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.1
  done
  echo "with-session-bus: $name did not appear on the bus" >&2
  return 1
}

start_keyring() {
  if [ "${KEYRING_LOCKED:-0}" = "1" ]; then
    gnome-keyring-daemon --foreground --components=secrets </dev/null >/dev/null 2>&1 &
  else
    (printf '%s' "${KEYRING_PASSWORD:-pw}" |
       exec gnome-keyring-daemon --foreground --unlock --components=secrets) >/dev/null 2>&1 &
  fi
  PIDS+=($!)
  wait_for_name org.freedesktop.secrets
}

start_x() {
  # Servers started at the same moment by parallel tests can race for a display number: one of
  # them then names a display it does not serve. Ask the display to answer, and start another
  # server when it does not.
  local fd_file="$MORVANTIDE_BUS_SCRATCH/display" pid
  for _ in 1 2 3; do
    rm -f "$fd_file"
    # -noreset: a server resets when its last client leaves, and refuses connections meanwhile;
    # the check below is such a client, and the tray started right after it failed now and then
    # with "cannot open display".
    Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp -noreset 3>"$fd_file" >/dev/null 2>&1 &
    pid=$!
    PIDS+=($pid)
    for _ in $(seq 1 100); do
      [ -s "$fd_file" ] && break
      sleep 0.1
    done
    if [ -s "$fd_file" ]; then
      export DISPLAY=":$(tr -d '\n' < "$fd_file")"
      for _ in $(seq 1 20); do
        if kill -0 "$pid" 2>/dev/null && xdotool getdisplaygeometry >/dev/null 2>&1; then
          return 0
        fi
        sleep 0.1
      done
    fi
    kill "$pid" 2>/dev/null || true
  done
  echo "with-session-bus: Xvfb did not start" >&2
  return 1
}

start_notifications() {
  # Alerts stay on screen until closed, so the test decides when they go; full markup, so the
  # client must escape what it sends as text.
  mkdir -p "$XDG_CONFIG_HOME/dunst"
  cat > "$XDG_CONFIG_HOME/dunst/dunstrc" <<RC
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
RC
  dunst -config "$XDG_CONFIG_HOME/dunst/dunstrc" >/dev/null 2>&1 &
  PIDS+=($!)
  wait_for_name org.freedesktop.Notifications
}

start_wm() {
  openbox --sm-disable >/dev/null 2>&1 &
  PIDS+=($!)
  # It shows no window of its own to wait for.
  sleep 0.5
}

# Waits until the display has a window matching the xdotool search arguments.
wait_for_window() {
  for _ in $(seq 1 100); do
    if xdotool search "$@" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

start_tray() {
  case "$1" in
    xembed)
      trayer --edge bottom --align right --widthtype request --height 24 \
        >"$MORVANTIDE_BUS_SCRATCH/trayer.log" 2>&1 &
      PIDS+=($!)
      wait_for_window --class trayer || {
        echo "with-session-bus: trayer did not start" >&2
        cat "$MORVANTIDE_BUS_SCRATCH/trayer.log" >&2
        return 1
      }
      ;;
    sni)
      # One panel across the top holding only the notification area; its settings come from
      # the throwaway configuration folder through the settings daemon.
      local channel="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
      mkdir -p "$channel"
      cat > "$channel/xfce4-panel.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
      local xfconfd
      xfconfd=$(ls /usr/lib/*/xfce4/xfconf/xfconfd | head -n 1)
      "$xfconfd" >/dev/null 2>&1 &
      PIDS+=($!)
      wait_for_name org.xfce.Xfconf
      NO_AT_BRIDGE=1 xfce4-panel --disable-wm-check >/dev/null 2>&1 &
      PIDS+=($!)
      wait_for_name org.kde.StatusNotifierWatcher
      wait_for_window --class xfce4-panel || true
      ;;
    *)
      echo "with-session-bus: WITH_TRAY is xembed or sni, not '$1'" >&2
      return 1
      ;;
  esac
}

start_portal() {
  /usr/bin/python3 "$(dirname "$0")/stand-in-portal.py" >/dev/null 2>&1 &
  PIDS+=($!)
  wait_for_name org.freedesktop.portal.Desktop
}

if [ "${WITH_NOTIFICATIONS:-0}" = "1" ] || [ -n "${WITH_TRAY:-}" ] || [ "${WITH_WM:-0}" = "1" ]; then
  WITH_X=1
fi
if [ "${WITH_X:-0}" = "1" ]; then
  start_x
fi
if [ "${WITH_WM:-0}" = "1" ]; then
  start_wm
fi
if [ -n "${WITH_TRAY:-}" ]; then
  start_tray "$WITH_TRAY"
fi
if [ "${WITH_KEYRING:-1}" = "1" ]; then
  start_keyring
fi
export MORVANTIDE_NOTIFICATION_SERVER=none
if [ "${WITH_NOTIFICATIONS:-0}" = "1" ]; then
  start_notifications
  MORVANTIDE_NOTIFICATION_SERVER=dunst
fi
if [ "${WITH_PORTAL:-0}" = "1" ]; then
  start_portal
fi

set +e
"$@"
status=$?
set -e
exit $status
