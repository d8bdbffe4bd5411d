#!/usr/bin/env bash
# Configures (once) and builds the project in ./build. Incremental when already configured.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${MORVANTIDE_BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ]; then
  launcher=()
  # Rebuilds of other checkouts reuse compiled objects when ccache is installed (optional).
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  # MORVANTIDE_CMAKE_ARGS: further settings for a new build folder (scripts/test.sh --sanitize).
  # shellcheck disable=SC2086
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    ${MORVANTIDE_CMAKE_ARGS:-}
fi
cmake --build "$build_dir" --parallel "$(nproc)"
