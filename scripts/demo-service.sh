# Sourced by the scripts that run the app against the demo service.
#
#   start_demo_service <build dir> <log file>
#
# Starts the demo service on a free loopback port and waits until it answers. Sets demo_pid,
# demo_base (its address, ending in "/") and demo_env (the app's environment that points every
# address at it). Returns non-zero, with the log on standard error, when it does not start.
start_demo_service() {
  local build_dir=$1 log=$2 port
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$build_dir/bin/morvantide-demo-service" --port "$port" >"$log" 2>&1 &
  demo_pid=$!
  demo_base="http://127.0.0.1:$port/"
  demo_env=(MORVANTIDE_API_BASE="$demo_base" MORVANTIDE_SITE_BASE="$demo_base"
            MORVANTIDE_COGNITO_DOMAIN="${demo_base}auth" MORVANTIDE_COGNITO_ENDPOINT="${demo_base}idp/"
            MORVANTIDE_UPDATE_FEED_URL="${demo_base}desktop/linux/update.json")
  for _ in $(seq 1 50); do
    curl -fsS -o /dev/null "${demo_base}api/quotes?tickers=ACME" 2>/dev/null && return 0
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.2
  done
  cat "$log" >&2
  return 1
}

# Stops the demo service that start_demo_service started.
stop_demo_service() {
  kill "$demo_pid" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
}
