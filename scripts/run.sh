#!/usr/bin/env bash
# The README's run command: installs what is missing, builds, starts the demo service on
# loopback and the app against it, signed out. Ctrl-C stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build_dir=${MORVANTIDE_BUILD_DIR:-build}
port=${MORVANTIDE_DEMO_PORT:-8080}

demo_log="$build_dir/demo-service.log"
"$build_dir/bin/morvantide-demo-service" --port "$port" >"$demo_log" 2>&1 &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null || true' EXIT INT TERM

base="http://127.0.0.1:$port/"
for _ in $(seq 1 50); do
  curl -fsS -o /dev/null "${base}api/quotes?tickers=ACME" 2>/dev/null && break
  if ! kill -0 "$demo_pid" 2>/dev/null; then
    tail -n 5 "$demo_log" >&2
    echo "The demo service did not start (is port $port taken? set MORVANTIDE_DEMO_PORT)." >&2
    exit 1
  fi
  sleep 0.2
done

echo
echo "Demo service: $base (its log: $demo_log)"
echo "  try: curl -s '${base}api/feed/all-insights?limit=2'"

app="$build_dir/bin/morvantide"
if [ -x "$app" ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show the app on; the demo service keeps running at $base (Ctrl-C to stop)."
  wait "$demo_pid"
elif [ -x "$app" ]; then
  if [ -f scripts/register-url-handler.sh ]; then
    bash scripts/register-url-handler.sh "$build_dir" || echo "Could not register the morvantide: URL handler." >&2
  fi
  echo "Morvantide: starting against the demo service, signed out."
  echo "  Look for the bolt in your system tray; a click opens the feed under it, and so does"
  echo "  Control-Alt-Space. (Without a system tray, the feed opens in a floating panel.)"
  echo "  To sign in, open \"My stocks\" or the ... menu: demo@morvantide.test / demo-password."
  echo "  Ctrl-C here stops the app and the demo service."
  # The demo service also stands in for the site, the hosted sign-in pages and the identity
  # provider's API, so every address the app uses points at it (loopback, so plain HTTP is
  # accepted). The app keeps this provider's session under its own keyring item: a saved
  # sign-in of the real service is neither sent here nor changed.
  MORVANTIDE_API_BASE="$base" MORVANTIDE_SITE_BASE="$base" \
    MORVANTIDE_COGNITO_DOMAIN="${base}auth" MORVANTIDE_COGNITO_ENDPOINT="${base}idp/" \
    MORVANTIDE_UPDATE_FEED_URL="${base}desktop/linux/update.json" \
    "$app" "$@"
else
  echo "The demo service runs at $base (Ctrl-C to stop)."
  wait "$demo_pid"
fi
