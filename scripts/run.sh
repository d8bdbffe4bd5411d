#!/usr/bin/env bash
# The README's run command: installs what is missing, builds, starts the demo service on
# loopback and the app against it. Ctrl-C stops both.
#
#   scripts/run.sh [--fresh-demo] [app arguments...]
#   scripts/run.sh --build-only      installs and builds what the run command runs, and stops
#
# The demo service keeps its signing key, the sessions it issued and the users' follows in
# <build>/demo-state, so a signed-in app stays signed in from run to run; --fresh-demo forgets
# them (every saved session ends). Environment: MORVANTIDE_DEMO_PORT (default 8080),
# MORVANTIDE_DEMO_STATE (the state folder), MORVANTIDE_BUILD_DIR (default build),
# MORVANTIDE_RUN_SETUP=0 (skip installing and building: run what is built).
set -euo pipefail
cd "$(dirname "$0")/.."

fresh=()
app_args=()
build_only=0
for arg in "$@"; do
  if [ "$arg" = "--fresh-demo" ]; then
    fresh=(--fresh)
  elif [ "$arg" = "--build-only" ]; then
    build_only=1
  else
    app_args+=("$arg")
  fi
done

build_dir=${MORVANTIDE_BUILD_DIR:-build}
# Each step says in one line what it does, or that it had nothing to do.
if [ "${MORVANTIDE_RUN_SETUP:-1}" != "0" ]; then
  # Only what building and running the app and the demo service needs.
  bash scripts/install-deps.sh --run
  if [ ! -f "$build_dir/build.ninja" ]; then
    echo "Configure: $build_dir (log: $build_dir/configure.log)"
    mkdir -p "$build_dir"
    if ! cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        ${MORVANTIDE_CMAKE_ARGS:-} >"$build_dir/configure.log" 2>&1; then
      cat "$build_dir/configure.log" >&2
      exit 1
    fi
  fi
  # The app with its resources and the demo service only (the target "app"); the tests are
  # built by the test command. Ninja's own lines say nothing when nothing is to be done (its
  # check of the source folders' listings is no work); in a terminal, the steps take one line.
  tty=0
  [ -t 1 ] && tty=1
  cmake --build "$build_dir" --parallel "$(nproc)" --target app 2>&1 |
    awk -v dir="$build_dir" -v tty="$tty" '
      /^\[[0-9]+\/[0-9]+\] (Re-checking globbed directories|Re-running CMake)/ { next }
      /^ninja: no work to do/ { next }
      /^\[[0-9]+\/[0-9]+\] / {
        if (!started) { print "Build: the app and the demo service in " dir; started = 1 }
        if (tty) { printf "\r  %s\033[K", substr($0, 1, 100); fflush(); stepped = 1 } else print "  " $0
        next
      }
      { if (stepped) { printf "\n"; stepped = 0 } print; fflush() }
      END {
        if (stepped) printf "\n"
        if (!started) print "Build: up to date"
      }'
fi
if [ "$build_only" = 1 ]; then
  exit 0
fi
port=${MORVANTIDE_DEMO_PORT:-8080}
state_dir=${MORVANTIDE_DEMO_STATE:-$build_dir/demo-state}

demo_log="$build_dir/demo-service.log"
"$build_dir/bin/morvantide-demo-service" --port "$port" --state "$state_dir" "${fresh[@]}" \
  >"$demo_log" 2>&1 &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null || true' EXIT INT TERM

# Ready when our own service says it listens: an answer on the port may come from another one.
base="http://127.0.0.1:$port/"
ready=0
for _ in $(seq 1 100); do
  if grep -q "listening on $base" "$demo_log" 2>/dev/null; then
    ready=1
    break
  fi
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$ready" != "1" ]; then
  kill "$demo_pid" 2>/dev/null || true
  echo "The demo service could not start, so the app was not started:" >&2
  sed 's/^/  /' "$demo_log" >&2
  if grep -q "is the port in use" "$demo_log"; then
    echo "Port $port is taken, perhaps by the demo service of another run of this script." >&2
    echo "Stop that one, or use another port: MORVANTIDE_DEMO_PORT=8081 $0" >&2
    echo "(a session is kept per address: on another port the app starts signed out)." >&2
  elif grep -q "in use by another demo service" "$demo_log"; then
    echo "Another demo service runs with the state folder $state_dir: stop it first." >&2
  fi
  exit 1
fi

echo "Demo service: $base (its log: $demo_log, its state: $state_dir)"
echo "  try: curl -s '${base}api/feed/all-insights?limit=2'"

app="$build_dir/bin/morvantide"
if [ -x "$app" ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show the app on; the demo service keeps running at $base (Ctrl-C to stop)."
  wait "$demo_pid"
elif [ -x "$app" ]; then
  if [ -f scripts/register-url-handler.sh ]; then
    bash scripts/register-url-handler.sh --quiet "$build_dir" ||
      echo "URL handler: could not register the morvantide: URL handler." >&2
  fi
  echo "App: starting against the demo service: the bolt in your system tray (a click, or"
  echo "  Control-Alt-Space, opens the feed; without a tray it opens in a floating panel). Sign in"
  echo "  on \"My stocks\" with demo@morvantide.test / demo-password; the next run starts signed in"
  echo "  (--fresh-demo starts over). Ctrl-C here stops the app and the demo service."
  # The demo service also stands in for the site, the hosted sign-in pages and the identity
  # provider's API, so every address the app uses points at it (loopback, so plain HTTP is
  # accepted). The app keeps this provider's session under its own keyring item: a saved
  # sign-in of the real service is neither sent here nor changed.
  MORVANTIDE_API_BASE="$base" MORVANTIDE_SITE_BASE="$base" \
    MORVANTIDE_COGNITO_DOMAIN="${base}auth" MORVANTIDE_COGNITO_ENDPOINT="${base}idp/" \
    MORVANTIDE_UPDATE_FEED_URL="${base}desktop/linux/update.json" \
    "$app" "${app_args[@]}"
else
  echo "The demo service runs at $base (Ctrl-C to stop)."
  wait "$demo_pid"
fi
