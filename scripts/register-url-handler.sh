#!/usr/bin/env bash
# Makes a built (or installed) morvantide binary the handler of "morvantide:" URLs for the current
# user, so that the browser sign-in returns to the running application:
#   - its desktop entry goes to $XDG_DATA_HOME/applications with Exec pointing at this binary,
#   - its icon to $XDG_DATA_HOME/icons,
#   - update-desktop-database refreshes the scheme handler cache of that folder,
#   - xdg-mime makes the entry the default for x-scheme-handler/morvantide.
#
#   register-url-handler.sh [--quiet] [path/to/bin/morvantide | build directory]   (default: build)
#
# --quiet (the run command): one line, "URL handler: up to date" when everything was in place.
#
# The desktop entry and icon are taken from the layout beside the binary (../share), which the
# build tree mirrors.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
quiet=0
if [ "${1:-}" = "--quiet" ]; then
  quiet=1
  shift
fi
binary=${1:-$here/../build}
if [ -d "$binary" ]; then
  binary=$binary/bin/morvantide
fi
if [ ! -x "$binary" ]; then
  echo "register-url-handler.sh: no executable at $binary (build first)" >&2
  exit 1
fi
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
share=$(cd "$(dirname "$binary")/../share" && pwd)

entry=$(grep -l '^MimeType=.*x-scheme-handler/morvantide;' "$share"/applications/*.desktop 2>/dev/null | head -n1 || true)
if [ -z "$entry" ]; then
  echo "register-url-handler.sh: no desktop entry for the morvantide scheme in $share/applications" >&2
  exit 1
fi
entry_name=$(basename "$entry")
app_id=${entry_name%.desktop}

# Exec quoting rules of desktop entries: a path with these characters would need escaping that
# differs between readers; refuse it instead of writing an entry that runs something else.
case "$binary" in
  *[\"\`\$\\]*)
    echo "register-url-handler.sh: unsupported characters in $binary" >&2
    exit 1
    ;;
esac
exec_path=$binary
case "$binary" in
  *[[:space:]\'\<\>\~\|\&\;\*\?\#\(\)]*) exec_path="\"$binary\"" ;;
esac

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
applications=$data_home/applications
mkdir -p "$applications"
target=$applications/$entry_name
tmp=$(mktemp "$applications/.$entry_name.XXXXXX")
sed -e "s|^Exec=.*|Exec=$exec_path %u|" -e "s|^TryExec=.*||" "$entry" >"$tmp"
icon=$share/icons/hicolor/scalable/apps/$app_id.svg
user_icon=$data_home/icons/hicolor/scalable/apps/$app_id.svg
# Already in place: the same entry, the same icon, and the entry the handler.
if [ "$quiet" = 1 ] && cmp -s "$tmp" "$target" &&
   { [ ! -f "$icon" ] || cmp -s "$icon" "$user_icon"; } &&
   [ "$(xdg-mime query default x-scheme-handler/morvantide 2>/dev/null)" = "$entry_name" ]; then
  rm -f "$tmp"
  echo "URL handler: up to date"
  exit 0
fi
mv "$tmp" "$target"

if [ -f "$icon" ]; then
  mkdir -p "$(dirname "$user_icon")"
  cp "$icon" "$user_icon"
fi

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$target"
fi
update-desktop-database "$applications"
xdg-mime default "$entry_name" x-scheme-handler/morvantide

if [ "$quiet" = 1 ]; then
  echo "URL handler: morvantide: URLs now open $binary"
else
  echo "morvantide: URLs now open $binary (through $target)"
fi
