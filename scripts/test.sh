#!/usr/bin/env bash
# The README's test command: installs what is missing, builds, runs every test through CTest,
# and builds and checks the Debian package.
#
#   scripts/test.sh [ctest arguments...]
#   scripts/test.sh --sanitize [ctest arguments...]   the same in ./build-asan, everything built
#       with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer; any report fails
#       its test (LeakSanitizer's suppressions for system libraries: tests/lsan.supp)
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=
if [ "${1:-}" = "--sanitize" ]; then
  shift
  sanitize=1
  export MORVANTIDE_BUILD_DIR=${MORVANTIDE_BUILD_DIR:-build-asan}
  export MORVANTIDE_CMAKE_ARGS="-DMORVANTIDE_SANITIZE=ON ${MORVANTIDE_CMAKE_ARGS:-}"
  export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
fi
# Everything: what running needs, and the trays, servers and tools the tests run with.
bash scripts/install-deps.sh --test
bash scripts/build.sh
ctest --test-dir "${MORVANTIDE_BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)" "$@"
# The package is made from the ordinary build only.
if [ -z "$sanitize" ]; then
  bash scripts/check-package.sh
fi
