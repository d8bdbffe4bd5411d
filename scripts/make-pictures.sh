#!/usr/bin/env bash
# Makes the README's pictures of the popup and the floating panel: runs the built app in its
# snapshot mode on a private display and bus against the demo service, and keeps the two
# pictures it writes in docs/ (at normal pixel density, so the files stay small).
#   bash scripts/make-pictures.sh        (after scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${MORVANTIDE_BUILD_DIR:-build}
scratch=$(mktemp -d)

source scripts/demo-service.sh
trap 'stop_demo_service; rm -rf "$scratch"' EXIT
start_demo_service "$build_dir" "$scratch/demo.log"

mkdir -p "$scratch/pictures"
# A tray shows the icon, as on most desktops (the panel then leaves the settings menu to the
# popup). The person in the pictures has read the welcome note, and the panel shows unfolded;
# started as at login, the app opens nothing by itself, so the popup's pin shows the panel as
# not pinned.
cat > "$scratch/settings.conf" <<CONF
[General]
welcomed=true
overlayFolded=false
CONF
env "${demo_env[@]}" MORVANTIDE_SNAPSHOT="$scratch/pictures" MORVANTIDE_SNAPSHOT_LIVE=1 \
  MORVANTIDE_SETTINGS_SEED="$scratch/settings.conf" WITH_TRAY=xembed WITH_KEYRING=0 QT_QPA_PLATFORM=xcb \
  tests/support/with-session-bus.sh bash -c '
    mkdir -p "$XDG_CONFIG_HOME/com.morvantide.desktop"
    cp "$MORVANTIDE_SETTINGS_SEED" "$XDG_CONFIG_HOME/com.morvantide.desktop/morvantide.conf"
    exec "$0" --at-login' "$build_dir/bin/morvantide"

mkdir -p docs
cp "$scratch/pictures/menu.png" docs/popup.png
cp "$scratch/pictures/overlay.png" docs/panel.png
echo "make-pictures: docs/popup.png and docs/panel.png written"
