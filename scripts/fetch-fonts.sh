#!/usr/bin/env bash
# Fetches the app's text faces from the npm registry and writes them as TrueType files.
#
#   fetch-fonts.sh <faces.txt> <download cache> <fonts folder> <stamp file>
#
# The packages and faces are pinned in faces.txt (versions and the registry's sha512 integrity
# of each tarball). Tarballs are kept in the download cache and fetched again only when missing
# or not matching their pinned checksum. The faces are checked and converted by font-face.py
# (WOFF2 to TrueType, names as the app looks them up) and then placed in the fonts folder.
#
# A failed fetch (offline, checksum mismatch, missing tools) never fails the build: it prints a
# warning, leaves the fonts folder as it was and writes no stamp, so the next build tries again.
# The app then shows text in the platform's faces.
set -uo pipefail

registry=${MORVANTIDE_NPM_REGISTRY:-https://registry.npmjs.org}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

fail() {
  echo "warning: fonts not fetched: $*" >&2
  echo "warning: the app will show text in the platform's faces" >&2
  exit 0
}

[ $# -eq 4 ] || fail "usage: fetch-fonts.sh <faces.txt> <download cache> <fonts folder> <stamp>"
manifest=$1 cache=$2 fonts=$3 stamp=$4
rm -f "$stamp"

command -v curl >/dev/null || fail "curl is missing (scripts/install-deps.sh installs it)"
"$python" -c 'import fontTools.ttLib, brotli' 2>/dev/null ||
  fail "$python cannot import fontTools and brotli (python3-fonttools, python3-brotli)"
mkdir -p "$cache" "$fonts" || fail "cannot create $cache or $fonts"

declare -A tarballs
while read -r kind name version integrity; do
  [ "$kind" = package ] || continue
  tarball="$cache/${name##*/}-$version.tgz"
  if ! [ -f "$tarball" ] || ! "$python" "$here/font-face.py" integrity "$tarball" "$integrity" 2>/dev/null; then
    echo "Fetching $name $version"
    curl --fail --silent --show-error --location --retry 2 --connect-timeout 15 --max-time 300 \
      --output "$tarball.part" "$registry/$name/-/${name##*/}-$version.tgz" ||
      { rm -f "$tarball.part"; fail "cannot download $name $version from $registry"; }
    "$python" "$here/font-face.py" integrity "$tarball.part" "$integrity" ||
      { rm -f "$tarball.part"; fail "$name $version does not match its pinned checksum"; }
    mv "$tarball.part" "$tarball"
  fi
  tarballs[$name]=$tarball
done <"$manifest"

work=$(mktemp -d "$cache/work.XXXXXX") || fail "cannot create a work folder in $cache"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"
while read -r kind package path file ps_name family style weight; do
  [ "$kind" = face ] || continue
  tarball=${tarballs[$package]:-}
  [ -n "$tarball" ] || fail "face $ps_name names the unknown package $package"
  tar -xzf "$tarball" -C "$work" "$path" || fail "$package has no $path"
  "$python" "$here/font-face.py" convert "$work/$path" "$work/out/$file" "$ps_name" \
    "${family//_/ }" "$style" "$weight" || fail "cannot convert $path"
done <"$manifest"

# Only a complete set replaces what the folder held.
cp "$work/out/"*.ttf "$fonts/" || fail "cannot write to $fonts"
touch "$stamp"
