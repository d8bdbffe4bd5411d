#!/usr/bin/env bash
# Configures (once) and builds the project in ./build. Incremental when already configured.
#
#   scripts/build.sh [TARGET...]     the given targets (default: everything, the tests too)
#
# The run command builds the target "app" (the app with its resources, and the demo service).
# ccache is used when installed (see cmake/BuildSpeed.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${MORVANTIDE_BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ]; then
  # MORVANTIDE_CMAKE_ARGS: further settings for a new build folder (scripts/test.sh --sanitize).
  # shellcheck disable=SC2086
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${MORVANTIDE_CMAKE_ARGS:-}
else
  # A folder the run command configured before the test set of packages was installed: what
  # was not found then (the benchmark library, clang-format) is looked for again.
  cmake "$build_dir" >/dev/null
fi
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
