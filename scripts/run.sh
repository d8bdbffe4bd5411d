#!/usr/bin/env bash
# The README's run command: installs what is missing, builds, starts the demo service on
# loopback and the app against it. Ctrl-C stops both.
#
#   scripts/run.sh [--fresh-demo] [app arguments...]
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
for arg in "$@"; do
  if [ "$arg" = "--fresh-demo" ]; then
    fresh=(--fresh)
  else
    app_args+=("$arg")
  fi
done

if [ "${MORVANTIDE_RUN_SETUP:-1}" != "0" ]; then
  bash scripts/install-deps.sh
  bash scripts/build.sh
fi
build_dir=${MORVANTIDE_BUILD_DIR:-build}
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

echo
echo "Demo service: $base (its log: $demo_log, its state: $state_dir)"
echo "  try: curl -s '${base}api/feed/all-insights?limit=2'"

app="$build_dir/bin/morvantide"
if [ -x "$app" ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show the app on; the demo service keeps running at $base (Ctrl-C to stop)."
  wait "$demo_pid"
elif [ -x "$app" ]; then
  if [ -f scripts/register-url-handler.sh ]; then
    bash scripts/register-url-handler.sh "$build_dir" || echo "Could not register the morvantide: URL handler." >&2
  fi
  echo "Morvantide: starting against the demo service."
  echo "  Look for the bolt in your system tray; a click opens the feed under it, and so does"
  echo "  Control-Alt-Space. (Without a system tray, the feed opens in a floating panel.)"
  echo "  To sign in, open \"My stocks\" or the ... menu: demo@morvantide.test / demo-password."
  echo "  The demo service remembers the session: the next run starts signed in"
  echo "  (scripts/run.sh --fresh-demo starts over). Ctrl-C here stops the app and the demo service."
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
