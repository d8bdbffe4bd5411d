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
#   WITH_KEYRING=keepassxc  KeePassXC serving it instead (implies WITH_X): a throwaway database
#                         (password KEYRING_PASSWORD) made with keepassxc-cli, its root group
#                         exposed, opened at the start with --pw-stdin, the Secret Service
#                         integration on and every other setting at its default. The command
#                         sees KEEPASSXC_DATABASE (the database file).
#   WITH_KEYRING=kwallet  kwalletd5 serving it instead (implies WITH_WM): its Secret Service API
#                         on (kwalletrc), and its wallet made and opened at the start through its
#                         own first-run dialog, answered with keys (classic wallet, password
#                         KEYRING_PASSWORD).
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
#   WITH_ATSPI=1          the accessibility bus (at-spi-bus-launcher, its registry), with
#                         accessibility on as a screen reader turns it on (org.a11y.Status)
#   WITH_SYSTEM_BUS=1     a private bus of the system bus's kind, with no system service on it;
#                         the command sees DBUS_SYSTEM_BUS_ADDRESS pointing at it
#   WITH_NETWORK_MANAGER=1  a stand-in NetworkManager on that bus (stand-in-network-manager.py
#                         beside this script; its control interface sets the network's state;
#                         implies WITH_SYSTEM_BUS)
#   WITH_COMPOSITOR=sway  a Wayland session instead of Xvfb (1440x900, headless, XWayland for X11
#                         clients): sway with swaybar along the top hosting StatusNotifierItems;
#                         with WITH_BAR=waybar, swaybar goes to the bottom and waybar (a second
#                         tray host, which reports clicks inside the icon) runs along the top;
#                         with WITH_SCALE=2 (sway, weston, kwin, gnome), the output is 2880x1800
#                         at scale 2 (KWin's with its setting that X11 applications draw at that
#                         scale themselves, and Xft.dpi 192 as Plasma sets it; GNOME's with
#                         Xft.dpi 192 as its settings daemon sets it);
#   WITH_COMPOSITOR=weston  weston's desktop shell, its panel along the top (no tray), drawn into a
#                         private Xvfb whose keyboard and pointer are weston's seat:
#                         MORVANTIDE_COMPOSITOR_SCREEN names that display (xdotool there types and
#                         clicks into weston); with WITH_SCALE=2 it runs headless instead, with no
#                         seat (pictures only);
#   WITH_COMPOSITOR=kwin    KWin on a virtual output (no tray: no Plasma shell; ScreenShot2 on the
#                         bus gives screenshots);
#   WITH_COMPOSITOR=gnome   GNOME Shell with the extension that hosts StatusNotifierItems, and its
#                         unsafe mode on (org.gnome.Shell.Eval drives input and asks for screenshots).
#                         The compositor runs as an unprivileged user (made when missing: these
#                         compositors refuse root), inside the same private bus. The command sees
#                         WAYLAND_DISPLAY (an absolute path), DISPLAY (XWayland, open to this user)
#                         and MORVANTIDE_COMPOSITOR; sway adds SWAYSOCK, gnome a stand-in system bus.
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
           "$scratch/runtime" "$scratch/dbus-services" "$scratch/bus"
  chmod 700 "$scratch/runtime"
  cat > "$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$scratch/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$scratch/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  if [ -n "${WITH_COMPOSITOR:-}" ] && [ "$(id -u)" = "0" ]; then
    # The compositor's user reaches the bus and its own folders under the scratch folder.
    chmod 711 "$scratch"
    chmod 755 "$scratch/bus"
    sed -i 's|<policy context="default">|<policy context="default">\n    <allow user="*"/>|' \
      "$scratch/bus.conf"
  fi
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
# Every process a compositor starts (its bar, XWayland, what those start) carries this mark in its
# environment; some of them open sessions of their own, so the mark is what finds them all.
SESSION_MARK="MORVANTIDE_SESSION_MARK=$MORVANTIDE_BUS_SCRATCH"
end_marked_processes() {
  local round environ pid found
  for round in 1 2 3 4 5; do
    found=0
    for environ in /proc/[0-9]*/environ; do
      pid=${environ#/proc/}
      pid=${pid%/environ}
      [ "$pid" = "$$" ] && continue
      if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "$SESSION_MARK"; then
        kill -KILL "$pid" 2>/dev/null && found=1
      fi
    done
    [ "$found" = "0" ] && return 0
    sleep 0.1
  done
}
cleanup() {
  # A compositor's helpers (its bar, XWayland, what it started) go with it.
  if [ -n "${WITH_COMPOSITOR:-}" ]; then
    end_marked_processes
  fi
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

start_keepassxc() {
  local config="$XDG_CONFIG_HOME/keepassxc" db="$MORVANTIDE_BUS_SCRATCH/keychain.kdbx"
  local xml="$MORVANTIDE_BUS_SCRATCH/keychain.xml" root hex
  local pw="${KEYRING_PASSWORD:-pw}"
  mkdir -p "$config"
  printf '%s\n%s\n' "$pw" "$pw" | keepassxc-cli db-create -p "$db" >/dev/null 2>&1
  # The group a database exposes to the Secret Service is kept in the database itself: the
  # database goes out as XML, gains the setting, and comes back.
  printf '%s\n' "$pw" | keepassxc-cli export -q -f xml "$db" >"$xml"
  root=$(sed -n '/<Root>/,$p' "$xml" | grep -m1 -o '<UUID>[^<]*</UUID>' | sed 's/<[^>]*>//g')
  hex=$(printf '%s' "$root" | base64 -d | od -An -tx1 | tr -d ' \n')
  # Written as a UUID is read: {8-4-4-4-12}.
  hex="{${hex:0:8}-${hex:8:4}-${hex:12:4}-${hex:16:4}-${hex:20:12}}"
  sed -i "s|<Binaries/>|<Binaries/><CustomData><Item><Key>FDO_SECRETS_EXPOSED_GROUP</Key><Value>$hex</Value></Item></CustomData>|" "$xml"
  rm -f "$db"
  printf '%s\n%s\n' "$pw" "$pw" | keepassxc-cli import -q -p "$xml" "$db" >/dev/null 2>&1
  rm -f "$xml"
  cat >"$config/keepassxc.ini" <<INI
[General]
ConfigVersion=2

[FdoSecrets]
Enabled=true
INI
  export KEEPASSXC_DATABASE="$db"
  # In English whatever the test's locale, so that tests find its dialogs by their titles.
  (printf '%s\n' "$pw" | LC_ALL=C.UTF-8 LANG=C.UTF-8 LANGUAGE= QT_QPA_PLATFORM=xcb \
     exec keepassxc --pw-stdin "$db") \
    >"$MORVANTIDE_BUS_SCRATCH/keepassxc.log" 2>&1 &
  PIDS+=($!)
  wait_for_name org.freedesktop.secrets || { cat "$MORVANTIDE_BUS_SCRATCH/keepassxc.log" >&2; return 1; }
  # The database is open once its collection shows unlocked (it shows locked for a moment first).
  local collection
  for _ in $(seq 1 100); do
    collection=$(dbus-send --session --print-reply --dest=org.freedesktop.secrets \
      /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null |
      grep -o '/org/freedesktop/secrets/collection/[^"]*' || true)
    if [ -n "$collection" ] && dbus-send --session --print-reply --dest=org.freedesktop.secrets \
         "$collection" org.freedesktop.DBus.Properties.Get \
         string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q 'boolean false'; then
      return 0
    fi
    sleep 0.1
  done
  echo "with-session-bus: KeePassXC did not open its database" >&2
  return 1
}

start_kwallet() {
  local pw="${KEYRING_PASSWORD:-pw}" pid window="" geometry
  mkdir -p "$XDG_CONFIG_HOME"
  cat >"$XDG_CONFIG_HOME/kwalletrc" <<RC
[Wallet]
Enabled=true
First Use=false
Use One Wallet=true
Default Wallet=kdewallet

[org.freedesktop.secrets]
apiEnabled=true
RC
  # In English whatever the test's locale, as the dialogs are answered by their layout.
  LC_ALL=C.UTF-8 LANG=C.UTF-8 LANGUAGE= QT_QPA_PLATFORM=xcb kwalletd5 \
    >"$MORVANTIDE_BUS_SCRATCH/kwalletd.log" 2>&1 &
  pid=$!
  PIDS+=($pid)
  wait_for_name org.kde.kwalletd5 || return 1
  dbus-send --session --type=method_call --dest=org.kde.kwalletd5 /modules/kwalletd5 \
    org.kde.KWallet.openAsync string:kdewallet int64:0 string:with-session-bus boolean:true
  # The new-wallet dialog: "Classic, blowfish encrypted file", Finish, then the password twice.
  for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --pid "$pid" . 2>/dev/null | tail -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "with-session-bus: kwalletd5 showed no new-wallet dialog" >&2
    return 1
  fi
  xdotool windowactivate --sync "$window" >/dev/null 2>&1
  sleep 0.3
  geometry=$(xdotool getwindowgeometry --shell "$window")
  local X Y
  eval "$(printf '%s\n' "$geometry" | grep -E '^(X|Y)=')"
  xdotool mousemove $((X + 107)) $((Y + 147)) click 1
  sleep 0.3
  xdotool key alt+f
  sleep 1
  xdotool type --delay 30 "$pw"
  xdotool key Tab
  xdotool type --delay 30 "$pw"
  xdotool key Return
  for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
         org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q collection/; then
      return 0
    fi
    sleep 0.1
  done
  echo "with-session-bus: kwalletd5 did not open its wallet" >&2
  cat "$MORVANTIDE_BUS_SCRATCH/kwalletd.log" >&2
  return 1
}

start_x() {
  # The screen's size, 1440x900 unless given.
  local size=${1:-1440x900}
  # Servers started at the same moment by parallel tests can race for a display number: one of
  # them then names a display it does not serve. Ask the display to answer, and start another
  # server when it does not.
  local fd_file="$MORVANTIDE_BUS_SCRATCH/display" pid
  for _ in 1 2 3; do
    rm -f "$fd_file"
    # -noreset: a server resets when its last client leaves, and refuses connections meanwhile;
    # the check below is such a client, and the tray started right after it failed now and then
    # with "cannot open display".
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$fd_file" >/dev/null 2>&1 &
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

start_atspi() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 --screen-reader=1 \
    >/dev/null 2>&1 &
  PIDS+=($!)
  wait_for_name org.a11y.Bus
  local address=
  for _ in $(seq 1 100); do
    address=$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
                org.a11y.Bus.GetAddress 2>/dev/null | sed -n 's/^ *string "\(.*\)"$/\1/p')
    [ -n "$address" ] && break
    sleep 0.1
  done
  if [ -z "$address" ]; then
    echo "with-session-bus: the accessibility bus gave no address" >&2
    return 1
  fi
}

start_portal() {
  /usr/bin/python3 "$(dirname "$0")/stand-in-portal.py" >/dev/null 2>&1 &
  PIDS+=($!)
  wait_for_name org.freedesktop.portal.Desktop
}

# A private bus of the system bus's kind, in folder (open to every user, as the system bus is);
# DBUS_SYSTEM_BUS_ADDRESS points at it. No system service runs on it unless started.
start_system_bus() {
  local folder=$1
  cat > "$folder/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$folder/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$folder/system-bus.conf" --nofork --nopidfile \
    >/dev/null 2>&1 &
  PIDS+=($!)
  wait_for_file "$folder/system-bus" || true
  for _ in $(seq 1 50); do
    [ -S "$folder/system-bus" ] && break
    sleep 0.1
  done
  chmod 666 "$folder/system-bus"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$folder/system-bus"
}

# Waits (up to 10 s) until a name has an owner on the private system bus.
wait_for_system_name() {
  local name=$1
  for _ in $(seq 1 100); do
    if dbus-send --bus="$DBUS_SYSTEM_BUS_ADDRESS" --print-reply --dest=org.freedesktop.DBus \
         /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$name" 2>/dev/null |
         grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.1
  done
  echo "with-session-bus: $name did not appear on the system bus" >&2
  return 1
}

start_network_manager() {
  /usr/bin/python3 "$(dirname "$0")/stand-in-network-manager.py" >/dev/null 2>&1 &
  PIDS+=($!)
  wait_for_system_name org.freedesktop.NetworkManager
}

# The unprivileged user compositors run as, when this runs as root; its scratch folders.
COMPOSITOR_USER=morvantide-desktop
# Runs a command as that user, in a session of its own.
as_compositor_user() {
  if [ "$(id -u)" = "0" ]; then
    setsid runuser -u "$COMPOSITOR_USER" -- "$@"
  else
    setsid "$@"
  fi
}

# Waits until a file has content, up to 30 s.
wait_for_file() {
  for _ in $(seq 1 300); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

start_compositor() {
  local kind=$1 home="$MORVANTIDE_BUS_SCRATCH/compositor"
  local rundir="$home/runtime" log="$MORVANTIDE_BUS_SCRATCH/compositor.log"
  mkdir -p "$rundir"
  chmod 700 "$rundir"
  if [ "$(id -u)" = "0" ]; then
    if ! id -u "$COMPOSITOR_USER" >/dev/null 2>&1; then
      # Another run may make it at the same moment.
      useradd --system --no-create-home --shell /usr/sbin/nologin "$COMPOSITOR_USER" ||
        id -u "$COMPOSITOR_USER" >/dev/null
    fi
    chown -R "$COMPOSITOR_USER:" "$home"
  fi
  local display_file="$home/display"
  # What every compositor is started with: its own home and runtime folder, this bus.
  local base_env=(env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$rundir"
                  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
                  XDG_CACHE_HOME="$home/cache" LANG=C.UTF-8
                  DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" "$SESSION_MARK")
  # Starts the compositor (its name, then the command) as that user and waits until its command
  # at start has named XWayland's display; on failure, shows its log.
  launch_compositor() {
    local name=$1
    shift
    as_compositor_user "$@" >"$log" 2>&1 &
    PIDS+=($!)
    wait_for_file "$display_file" || {
      echo "with-session-bus: $name did not start" >&2
      cat "$log" >&2
      return 1
    }
    export WAYLAND_DISPLAY="$rundir/wayland-1"
  }
  case "$kind" in
    sway)
      local swaybar_edge=top waybar_exec="" sway_output="resolution 1440x900"
      if [ "${WITH_SCALE:-1}" = "2" ]; then
        # A high-density screen: the same 1440x900 of layout, drawn at twice the pixels.
        sway_output="resolution 2880x1800 scale 2"
        export MORVANTIDE_SCALE=2
      fi
      if [ "${WITH_BAR:-}" = "waybar" ]; then
        swaybar_edge=bottom
        cat > "$home/waybar.json" <<JSON
{"layer": "top", "position": "top", "height": 30, "modules-left": [], "modules-center": [],
 "modules-right": ["tray"], "tray": {"icon-size": 24, "spacing": 6}}
JSON
        cat > "$home/waybar.css" <<CSS
* { font-family: sans-serif; font-size: 13px; }
window#waybar { background: #303030; }
CSS
        chmod 644 "$home/waybar.json" "$home/waybar.css"
        waybar_exec="exec waybar -c $home/waybar.json -s $home/waybar.css"
      fi
      # XWayland shows its display to a command run at start, which opens it to this user.
      cat > "$home/config" <<CONF
xwayland enable
output HEADLESS-1 $sway_output position 0 0
default_border none
exec sh -c 'xhost +si:localuser:$(id -un) >/dev/null; echo "\$DISPLAY" > $display_file'
bar {
    position $swaybar_edge
    tray_output *
    status_command while true; do echo; sleep 3600; done
}
$waybar_exec
CONF
      chmod 644 "$home/config"
      launch_compositor sway "${base_env[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman sway -c "$home/config" || return 1
      SWAYSOCK=$(ls "$rundir"/sway-ipc.*.sock | head -n 1)
      export SWAYSOCK
      wait_for_name org.kde.StatusNotifierWatcher
      if [ -n "$waybar_exec" ]; then
        # waybar hosts items once its tray has a host's name on the bus.
        for _ in $(seq 1 100); do
          dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.ListNames 2>/dev/null | grep -qE "StatusNotifierHost-[0-9]+-[0-9]+" && break
          sleep 0.2
        done
        sleep 1
        export MORVANTIDE_BAR=waybar
      fi
      ;;
    weston)
      mkdir -p "$home/config"
      cat > "$home/config/weston.ini" <<INI
[core]
xwayland=true
[shell]
panel-position=top
background-color=0xff202020
[autolaunch]
path=$home/opened.sh
INI
      cat > "$home/opened.sh" <<SH
#!/bin/sh
xhost +si:localuser:$(id -un) >/dev/null
echo "\$DISPLAY" > $display_file
SH
      chmod 755 "$home/opened.sh"
      chown -R "$COMPOSITOR_USER:" "$home/config" 2>/dev/null || true
      if [ "${WITH_SCALE:-1}" = "2" ]; then
        # At scale 2 only pictures are taken: the headless backend, which has no seat.
        export MORVANTIDE_SCALE=2
        launch_compositor weston "${base_env[@]}" weston --backend=headless-backend.so \
          --use-pixman --width=1440 --height=900 --scale=2 --socket=wayland-1 --debug || return 1
      else
        # weston draws into a window of a private X server, as on a screen, and takes that
        # server's keyboard and pointer as its seat's: input sent there through XTEST reaches
        # weston's clients as a user's would (its headless backend has no seat at all). The
        # screen is a little larger than weston's window: weston follows the pointer by its
        # steps from where it entered the window, so a pointer placed exactly enters it from
        # outside.
        start_x 1448x908
        MORVANTIDE_COMPOSITOR_SCREEN=$DISPLAY
        export MORVANTIDE_COMPOSITOR_SCREEN
        launch_compositor weston "${base_env[@]}" DISPLAY="$MORVANTIDE_COMPOSITOR_SCREEN" \
          weston --backend=x11-backend.so --use-pixman --width=1440 --height=900 \
          --socket=wayland-1 --debug || return 1
      fi
      # What weston names to the clients it starts itself: the configuration it read.
      export WESTON_CONFIG_FILE="$home/config/weston.ini"
      ;;
    kwin)
      # /usr/bin/kwin_wayland carries a file capability (cap_sys_resource) that a container's
      # bounding set may lack, and then exec fails with "Operation not permitted" for every
      # user; a plain copy carries none and runs as well (the capability only raises limits).
      cp /usr/bin/kwin_wayland "$home/kwin_wayland"
      cat > "$home/opened.sh" <<SH
#!/bin/sh
xhost +si:localuser:$(id -un) >/dev/null
echo "\$DISPLAY" > $display_file
SH
      chmod 755 "$home/opened.sh" "$home/kwin_wayland"
      local kwin_scale=()
      if [ "${WITH_SCALE:-1}" = "2" ]; then
        # A high-density screen, and KWin's setting that lets X11 applications draw at its
        # scale themselves (it tells them through Xft.dpi).
        kwin_scale=(--scale 2)
        mkdir -p "$home/config"
        printf '[Xwayland]\nScale=2\n' > "$home/config/kwinrc"
        export MORVANTIDE_SCALE=2
      fi
      chown -R "$COMPOSITOR_USER:" "$home" 2>/dev/null || true
      # OpenGL (llvmpipe) rather than QPainter: the screenshot effect needs it. Screenshots are
      # taken without asking (ScreenShot2 on the bus); no screen lock, no activities service.
      launch_compositor kwin "${base_env[@]}" KWIN_COMPOSE=O2 \
        KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$home/kwin_wayland" --virtual --xwayland \
        --width 1440 --height 900 "${kwin_scale[@]}" --socket wayland-1 --no-lockscreen \
        --no-kactivities "$home/opened.sh" || return 1
      wait_for_name org.kde.KWin
      if [ "${WITH_SCALE:-1}" = "2" ]; then
        # What Plasma's session does with that setting: X11 applications learn the scale from
        # the font resolution.
        echo "Xft.dpi: 192" | DISPLAY=$(tr -d '\n' < "$display_file") xrdb -merge
      fi
      ;;
    gnome)
      # A stand-in system bus: the shell's login-manager and other system parts look for one.
      start_system_bus "$home"
      # The tray host and our own small extension (unsafe mode, so that Eval and Screenshot
      # answer on this bus, and no overview at start) are on; settings from a key file.
      local uuid=morvantide-test-session@morvantide.example
      mkdir -p "$home/data/gnome-shell/extensions/$uuid" "$home/config/glib-2.0/settings"
      cat > "$home/data/gnome-shell/extensions/$uuid/metadata.json" <<JSON
{"uuid": "$uuid", "name": "Test session", "description": "Test session settings",
 "shell-version": ["43", "44", "45"]}
JSON
      cat > "$home/data/gnome-shell/extensions/$uuid/extension.js" <<'JS'
const Main = imports.ui.main;
function init() {}
function enable() {
    global.context.unsafe_mode = true;
    // No banners over the screen the tests look at ("unsafe mode", "screen lock disabled").
    Main.messageTray.bannerBlocked = true;
    if (Main.layoutManager._startingUp)
        Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
    else
        Main.overview.hide();
}
function disable() {}
JS
      local indicator
      indicator=$(basename "$(ls -d /usr/share/gnome-shell/extensions/*appindicator* | head -n 1)")
      cat > "$home/config/glib-2.0/settings/keyfile" <<KEYS
[org/gnome/shell]
enabled-extensions=['$indicator', '$uuid']
disable-user-extensions=false
welcome-dialog-last-shown-version='999'
KEYS
      local gnome_monitor=1440x900
      if [ "${WITH_SCALE:-1}" = "2" ]; then
        gnome_monitor=2880x1800
        export MORVANTIDE_SCALE=2
      fi
      chown -R "$COMPOSITOR_USER:" "$home" 2>/dev/null || true
      as_compositor_user "${base_env[@]}" GSETTINGS_BACKEND=keyfile \
        DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" NO_AT_BRIDGE=1 \
        gnome-shell --headless --wayland --wayland-display=wayland-1 \
        --virtual-monitor "$gnome_monitor" >"$log" 2>&1 &
      PIDS+=($!)
      wait_for_name org.gnome.Shell || { cat "$log" >&2; return 1; }
      export WAYLAND_DISPLAY="$rundir/wayland-1"
      # Eval answers once the extension has turned the unsafe mode on.
      local answer=""
      for _ in $(seq 1 100); do
        answer=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
          --method org.gnome.Shell.Eval \
          "[imports.gi.GLib.getenv('DISPLAY'), imports.gi.GLib.getenv('XAUTHORITY')]" \
          2>/dev/null || true)
        case "$answer" in "(true,"*) break ;; esac
        sleep 0.2
      done
      case "$answer" in
        "(true,"*) ;;
        *) echo "with-session-bus: GNOME Shell's Eval did not answer: $answer" >&2
           cat "$log" >&2
           return 1 ;;
      esac
      /usr/bin/python3 - "$answer" "$display_file" "$home/xauthority" <<'PY'
import ast, json, sys
ok, text = ast.literal_eval("(True," + sys.argv[1][len("(true,"):])
display, auth = json.loads(text)
open(sys.argv[2], "w").write((display or "") + "\n")
open(sys.argv[3], "w").write(auth or "")
PY
      if [ -s "$home/xauthority" ]; then
        XAUTHORITY=$(cat "$home/xauthority")
        export XAUTHORITY
      fi
      if [ "${WITH_SCALE:-1}" = "2" ]; then
        # The monitor at scale 2, as its settings put it; and what GNOME's settings daemon
        # then tells X11 applications (not run here): the font resolution for that scale.
        /usr/bin/python3 - <<'PY'
import dbus
config = dbus.Interface(dbus.SessionBus().get_object("org.gnome.Mutter.DisplayConfig",
                                                     "/org/gnome/Mutter/DisplayConfig"),
                        "org.gnome.Mutter.DisplayConfig")
serial, monitors, _, _ = config.GetCurrentState()
connector = monitors[0][0][0]
mode = next(m[0] for m in monitors[0][1] if m[6].get("is-current"))
config.ApplyMonitorsConfig(serial, dbus.UInt32(1), [dbus.Struct(
    (dbus.Int32(0), dbus.Int32(0), dbus.Double(2.0), dbus.UInt32(0), True,
     [dbus.Struct((connector, mode, dbus.Dictionary({}, signature="sv")))]))],
    dbus.Dictionary({}, signature="sv"))
PY
        echo "Xft.dpi: 192" | DISPLAY=$(tr -d '\n' < "$display_file") xrdb -merge
      fi
      wait_for_name org.kde.StatusNotifierWatcher
      ;;
    *)
      echo "with-session-bus: WITH_COMPOSITOR is sway, weston, kwin or gnome, not '$kind'" >&2
      return 1
      ;;
  esac
  DISPLAY=$(tr -d '\n' < "$display_file")
  export DISPLAY MORVANTIDE_COMPOSITOR="$kind" MORVANTIDE_COMPOSITOR_HOME="$home"
}

if [ -n "${WITH_COMPOSITOR:-}" ]; then
  start_compositor "$WITH_COMPOSITOR"
fi
if [ "${WITH_KEYRING:-1}" = "kwallet" ]; then
  WITH_WM=1
fi
if [ "${WITH_NOTIFICATIONS:-0}" = "1" ] || [ -n "${WITH_TRAY:-}" ] || [ "${WITH_WM:-0}" = "1" ] ||
   [ "${WITH_KEYRING:-1}" = "keepassxc" ] || [ "${WITH_KEYRING:-1}" = "kwallet" ]; then
  WITH_X=1
fi
if [ "${WITH_X:-0}" = "1" ] && [ -z "${WITH_COMPOSITOR:-}" ]; then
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
elif [ "${WITH_KEYRING:-1}" = "keepassxc" ]; then
  start_keepassxc
elif [ "${WITH_KEYRING:-1}" = "kwallet" ]; then
  start_kwallet
fi
export MORVANTIDE_NOTIFICATION_SERVER=none
if [ "${WITH_NOTIFICATIONS:-0}" = "1" ]; then
  start_notifications
  MORVANTIDE_NOTIFICATION_SERVER=dunst
fi
if [ "${WITH_ATSPI:-0}" = "1" ]; then
  start_atspi
fi
if [ "${WITH_PORTAL:-0}" = "1" ]; then
  start_portal
fi
if [ "${WITH_NETWORK_MANAGER:-0}" = "1" ]; then
  WITH_SYSTEM_BUS=1
fi
if [ "${WITH_SYSTEM_BUS:-0}" = "1" ] && [ -z "${WITH_COMPOSITOR:-}" ]; then
  mkdir -p "$MORVANTIDE_BUS_SCRATCH/system"
  start_system_bus "$MORVANTIDE_BUS_SCRATCH/system"
fi
if [ "${WITH_NETWORK_MANAGER:-0}" = "1" ]; then
  start_network_manager
fi

set +e
"$@"
status=$?
set -e
exit $status
