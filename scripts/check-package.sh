#!/usr/bin/env bash
# Builds the Debian package and checks it as an installation would meet it: the desktop entry
# and the AppStream metainfo validate, the package holds the expected files and depends on the
# libraries' packages, and the application unpacked from it into a temporary prefix starts and
# finds its text faces and brand image there (not in the build tree).
#
#   scripts/check-package.sh            (uses ./build, or MORVANTIDE_BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${MORVANTIDE_BUILD_DIR:-build}")

fail() {
  echo "check-package: $*" >&2
  exit 1
}

cmake --build "$build_dir" --target package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
app_id=$(sed -n 's/^MORVANTIDE_APP_ID:STRING=//p' "$build_dir/CMakeCache.txt")
architecture=$(dpkg --print-architecture)
deb="$build_dir/morvantide_${version}_${architecture}.deb"
[ -f "$deb" ] || fail "no package $deb"
echo "check-package: $deb"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvantide-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
dpkg-deb -x "$deb" "$root"

# The files a user's desktop reads validate.
desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
grep -qx 'MimeType=x-scheme-handler/morvantide;' "$root/usr/share/applications/$app_id.desktop" ||
  fail "the desktop entry does not declare the morvantide: scheme"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"

# The package holds what the application needs, where it looks for it.
expected=(
  ./usr/bin/morvantide
  ./usr/share/morvantide/logo.png
  "./usr/share/applications/$app_id.desktop"
  "./usr/share/metainfo/$app_id.metainfo.xml"
  "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  ./usr/share/doc/morvantide/copyright
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
while read -r _ _ _ file _; do
  expected+=("./usr/share/morvantide/Fonts/$file")
done < <(grep '^face ' resources/fonts/faces.txt)
dpkg-deb -c "$deb" | awk '{print $6}' > "$scratch/contents"
for file in "${expected[@]}"; do
  grep -qxF "$file" "$scratch/contents" || fail "the package lacks $file"
done
for size in 16 22 24 32 48 64 128 256; do
  file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" |
    grep -q "^PNG image data, $size x $size," || fail "the $size × $size icon is no such PNG"
done

# The shared libraries' packages were found, and the display plugins are asked for.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6dbus6 libqt6svg6 qt6-qpa-plugins libc6; do
  grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done

# The unpacked application answers and starts from its own prefix.
app="$root/usr/bin/morvantide"
[ "$("$app" --version)" = "morvantide $version" ] || fail "--version does not answer"

source scripts/demo-service.sh
trap 'stop_demo_service; rm -rf "$scratch"' EXIT
start_demo_service "$build_dir" "$scratch/demo.log" || fail "the demo service did not start"

# Runs the unpacked application for a few seconds on a private bus and X display against the
# demo service. It must still be running when the time is up (timeout's status 124), and say
# nothing about a missing resource directory, text faces or brand image.
export "${demo_env[@]}"
status=0
WITH_X=1 WITH_KEYRING=0 QT_QPA_PLATFORM=xcb \
  tests/support/with-session-bus.sh timeout 6 "$app" >"$scratch/app.out" 2>"$scratch/app.err" ||
  status=$?
[ "$status" = 124 ] || { cat "$scratch/app.err" >&2; fail "the unpacked app ended early ($status)"; }
if grep -E "morvantide: (no resource directory|no text faces|cannot read the brand image)" \
     "$scratch/app.err" >&2; then
  fail "the unpacked app misses its resources"
fi

# The unpacked application draws its views from the installed layout: its snapshot mode writes
# exactly the popup's and the panel's pictures, at the screen's density, and quits by itself.
mkdir -p "$scratch/snapshots"
MORVANTIDE_SNAPSHOT="$scratch/snapshots" QT_SCALE_FACTOR=2 WITH_X=1 WITH_KEYRING=0 \
  QT_QPA_PLATFORM=xcb tests/support/with-session-bus.sh timeout 60 "$app" --at-login \
  >"$scratch/snap.out" 2>"$scratch/snap.err" || { cat "$scratch/snap.err" >&2; fail "the snapshot run failed"; }
[ "$(ls "$scratch/snapshots" | tr '\n' ' ')" = "menu.png overlay.png " ] ||
  fail "the snapshot run wrote: $(ls "$scratch/snapshots")"
file -b "$scratch/snapshots/menu.png" | grep -q '^PNG image data, 840 x 1160,' ||
  fail "menu.png is not the popup at twice the density"
file -b "$scratch/snapshots/overlay.png" | grep -q '^PNG image data, 680 x \(720\|192\),' ||
  fail "overlay.png is not the panel at twice the density"

echo "check-package: $(basename "$deb") passes"
