#!/usr/bin/env bash
# The README's test command: installs what is missing, builds, runs every test through CTest,
# and builds and checks the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
ctest --test-dir "${MORVANTIDE_BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)" "$@"
bash scripts/check-package.sh
