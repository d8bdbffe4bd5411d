#!/usr/bin/env bash
# The whole-process benchmark: the client (signed in to the demo service, 40 stories with logos
# and quotes) beside a bare Qt tray app (a tray icon and a hidden 420 x 600 window), both under
# a private X server with a window manager, an XEmbed tray (trayer) and a keyring. Prints one
# table with each figure, the bare app's, and their ratio (the wake-ups with the popup closed,
# open, and the floating panel shown among them); then the poll cycle's instruction count
# (callgrind) and the micro-benchmarks.
#
#   bench/run.sh           full run (60 s idle, 9 starts, 3 runs of each opening; about 5 minutes)
#   bench/run.sh --quick   10 s idle, one run of each timing
#   bench/run.sh --wakeups only the wake-ups with nothing changing (60 s each; about 4 minutes)
#
# Timings on a shared machine are noisy: each is the median of the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${MORVANTIDE_BUILD_DIR:-build}

if [ "${MORVANTIDE_BENCH_INNER:-}" != "1" ]; then
  nice -n 5 cmake --build "$build_dir" --parallel 2 --target bench tst_soak >/dev/null
  exec env MORVANTIDE_BENCH_INNER=1 WITH_X=1 WITH_WM=1 WITH_TRAY=xembed WITH_KEYRING=1 \
    tests/support/with-session-bus.sh "$0" "$@"
fi

warm=20 idle=60 runs=3 start_runs=9
wakeups_only=0
if [ "${1:-}" = "--quick" ]; then
  warm=5 idle=10 runs=1 start_runs=1
elif [ "${1:-}" = "--wakeups" ]; then
  start_runs=0 runs=0 wakeups_only=1
fi
bin="$root/$build_dir/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/morvantide-bench.XXXXXX")
port=${MORVANTIDE_DEMO_PORT:-8099}
base="http://127.0.0.1:$port/"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/morvantide-demo-service" --port "$port" >"$work/demo.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do
  curl -fsS -o /dev/null "${base}api/quotes?tickers=ACME" 2>/dev/null && break
  sleep 0.2
done
export MORVANTIDE_API_BASE="$base" MORVANTIDE_SITE_BASE="$base" \
  MORVANTIDE_COGNITO_DOMAIN="${base}auth" MORVANTIDE_COGNITO_ENDPOINT="${base}idp/" \
  MORVANTIDE_UPDATE_FEED_URL="${base}desktop/linux/update.json"
"$bin/morvantide-bench-seed-session" demo@morvantide.test demo-password

now_ms() { echo $(($(date +%s%N) / 1000000)); }
trays=$(xdotool search --class trayer)
# Windows inside the tray: an icon counts as shown once the tray has taken its window in.
tray_windows() {
  for w in $trays; do xwininfo -tree -id "$w"; done | grep -cE '^ +0x' || true
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# Starts a command in the background and prints the milliseconds until its tray icon shows.
start_to_icon() {
  local before t0 pid
  before=$(tray_windows)
  t0=$(now_ms)
  "$@" >>"$work/start.log" 2>&1 &
  pid=$!
  while [ "$(tray_windows)" -le "$before" ]; do
    [ $(($(now_ms) - t0)) -lt 20000 ] || { echo "no tray icon after 20 s: $*" >&2; exit 1; }
    sleep 0.005
  done
  echo $(($(now_ms) - t0))
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  while [ "$(tray_windows)" -gt "$before" ]; do sleep 0.05; done
}

# Start-up is short beside the noise of a shared machine: more runs, alternating.
app_start=() bare_start=()
for _ in $(seq 1 "$start_runs"); do
  bare_start+=("$(start_to_icon "$bin/morvantide-bench-bare-tray")")
  app_start+=("$(start_to_icon "$bin/morvantide" --at-login)")
done

# Both side by side, the client's popup closed.
MORVANTIDE_DEBUG_PAINT=1 "$bin/morvantide" --at-login >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
"$bin/morvantide-bench-bare-tray" >"$work/bare.log" 2>&1 &
bare=$!
pids+=($bare)

# CPU time in nanoseconds, every thread's (the scheduler's count: clock ticks are 10 ms, too
# coarse for a minute of idling).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{n += $1} END {printf "%.0f", n}'; }
# Every thread's switches (the keyring's and D-Bus's threads too), voluntary and not.
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ {n += $2} END {print n}'; }
pss_kib() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }
# The part of the PSS that is the process's own memory (heap, stacks, shared memory with the X
# server) rather than pages of files it maps (libraries, fonts), which other programs share.
pss_own_kib() { awk '/^Pss_(Anon|Shmem):/ {n += $2} END {print n}' "/proc/$1/smaps_rollup"; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

if [ "$wakeups_only" = 1 ]; then
  warm=$((warm + 10)) idle=0
fi
sleep "$warm"
a_cpu0=$(cpu_ns $app) a_sw0=$(switches $app) b_cpu0=$(cpu_ns $bare) b_sw0=$(switches $bare)
sleep "$idle"
a_cpu1=$(cpu_ns $app) a_sw1=$(switches $app) b_cpu1=$(cpu_ns $bare) b_sw1=$(switches $bare)
a_pss=$(pss_kib $app) b_pss=$(pss_kib $bare)
a_own=$(pss_own_kib $app) b_own=$(pss_own_kib $bare)
a_cpu=$(awk -v d=$((a_cpu1 - a_cpu0)) -v s="$idle" 'BEGIN {if (s > 0) printf "%.2f", d / 1e6 * 60 / s; else print "-"}')
b_cpu=$(awk -v d=$((b_cpu1 - b_cpu0)) -v s="$idle" 'BEGIN {if (s > 0) printf "%.2f", d / 1e6 * 60 / s; else print "-"}')
a_sw=$(awk -v d=$((a_sw1 - a_sw0)) -v s="$idle" 'BEGIN {if (s > 0) printf "%.0f", d * 60 / s; else print "-"}')
b_sw=$(awk -v d=$((b_sw1 - b_sw0)) -v s="$idle" 'BEGIN {if (s > 0) printf "%.0f", d * 60 / s; else print "-"}')
if [ "$wakeups_only" = 1 ]; then
  idle=60
fi
stories=$(curl -fsS "${base}api/feed/all-insights?limit=40" | grep -o '"title":' | wc -l || true)

# Popup open to first painted frame: the client's popup opens when it is launched again; the
# bare app shows its window on SIGUSR1. The popup is built at launch and only shown here: the
# first opening is reported apart from the later ones (the median of those is the figure).
for _ in $(seq 0 "$runs"); do
  MORVANTIDE_DEBUG_PAINT=1 "$bin/morvantide" >/dev/null 2>&1 || true
  kill -USR1 "$bare"
  sleep 1
  xdotool key Escape || true
  sleep 0.5
done
# Idle again, the popup closed after those openings: the client now holds the built feed view.
sleep "$warm"
a_pss_opened=$(pss_kib $app) b_pss_opened=$(pss_kib $bare)
a_own_opened=$(pss_own_kib $app) b_own_opened=$(pss_own_kib $bare)
paint_times() { grep -o 'painted [0-9.]* ms' "$1" | awk '{print $2}'; }
a_first=$(paint_times "$work/app.log" | head -1)
b_first=$(paint_times "$work/bare.log" | head -1)
a_paint=$(paint_times "$work/app.log" | tail -n +2 | median)
b_paint=$(paint_times "$work/bare.log" | tail -n +2 | median)

# Wake-ups while something shows and nothing changes (the panel stays on screen all day): the
# service stops adding stories, and a client started now is counted with its popup closed, then
# open, then (started again) with the floating panel shown, the pointer parked away from every
# window. A wake-up is a context switch of any thread, voluntary or not; a thread that ends
# within the window (a pool's idle worker) is left out, since its last count cannot be read.
thread_switches() {
  local task
  for task in /proc/"$1"/task/*; do
    echo "${task##*/} $(awk '/ctxt_switches/ {n += $2} END {print n + 0}' "$task/status" 2>/dev/null)"
  done | sort
}
per_minute() { join -a2 -e0 -o 0,1.2,2.2 "$1" "$2" | awk -v s="$idle" '{n += $3 - $2} END {printf "%.0f", n * 60 / s}'; }
# Prints the client's and the bare app's wake-ups per minute over the idle window.
idle_wakeups() {
  thread_switches "$1" >"$work/wake0"
  thread_switches "$bare" >"$work/bare0"
  sleep "$idle"
  thread_switches "$1" >"$work/wake1"
  thread_switches "$bare" >"$work/bare1"
  echo "$(per_minute "$work/wake0" "$work/wake1") $(per_minute "$work/bare0" "$work/bare1")"
}
start_quiet_client() {
  "$bin/morvantide" --at-login >>"$work/wake.log" 2>&1 &
  quiet=$!
  pids+=($quiet)
  sleep "$warm"
}
curl -fsS -X POST -o /dev/null "${base}control/story-interval?seconds=86400"
kill "$app"
wait "$app" 2>/dev/null || true
xdotool mousemove 10 450
start_quiet_client
# The bare app's window shows since the openings above: its figures here are a shown window's.
read -r w_hidden _ < <(idle_wakeups "$quiet")
"$bin/morvantide" --toggle
sleep 5
read -r w_popup b_popup < <(idle_wakeups "$quiet")
"$bin/morvantide" --toggle
kill "$quiet"
wait "$quiet" 2>/dev/null || true
# The floating panel comes back with the next start when it showed at the last quit.
app_id=$(sed -n 's/^MORVANTIDE_APP_ID:STRING=//p' "$root/$build_dir/CMakeCache.txt")
prefs="${XDG_CONFIG_HOME:-$HOME/.config}/$app_id/morvantide.conf"
mkdir -p "$(dirname "$prefs")"
if grep -q '^\[General\]' "$prefs" 2>/dev/null; then
  sed -i '/^overlayVisible=/d; s/^\[General\]$/[General]\noverlayVisible=true/' "$prefs"
else
  printf '[General]\noverlayVisible=true\n' >>"$prefs"
fi
start_quiet_client
read -r w_panel b_panel < <(idle_wakeups "$quiet")
b_hidden=$b_sw

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'; }
row() { printf '| %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4"; }
a_start=$(printf '%s\n' "${app_start[@]}" | median)
b_start=$(printf '%s\n' "${bare_start[@]}" | median)

echo
echo "Runs: $start_runs of the start, $runs of each opening; idle window ${idle} s after ${warm} s;"
echo "the machine may be shared (medians)."
echo
echo '| figure | client | bare app | ratio | target |'
echo '|---|---|---|---|---|'
row "idle PSS, popup never opened (MiB)" "$(mib "$a_pss")" "$(mib "$b_pss")" "≤ 1.3×"
row "  of which the process's own memory (MiB)" "$(mib "$a_own")" "$(mib "$b_own")" "(reported)"
row "idle PSS, popup opened and closed (MiB)" "$(mib "$a_pss_opened")" "$(mib "$b_pss_opened")" \
  "≤ 1.3×"
row "  of which the process's own memory (MiB)" "$(mib "$a_own_opened")" "$(mib "$b_own_opened")" \
  "(reported)"
row "start to tray icon (ms)" "$a_start" "$b_start" "≤ 1.2×"
row "idle CPU (ms per minute)" "$a_cpu" "$b_cpu" "≤ 1.5×"
row "context switches per minute, stories arriving" "$a_sw" "$b_sw" "(reported)"
row "wake-ups per minute, nothing changing: popup hidden" "$w_hidden" "$b_hidden" "(reported)"
row "wake-ups per minute, nothing changing: floating panel shown" "$w_panel" "$b_panel" \
  "popup hidden + the list's clock"
row "wake-ups per minute, nothing changing: popup shown" "$w_popup" "$b_popup" \
  "popup hidden + the list's clock"
row "open to first painted frame, later openings (ms)" "$a_paint" "$b_paint" "client ≤ 50 ms"
row "open to first painted frame, first opening (ms)" "$a_first" "$b_first" "(reported)"

# One poll cycle (decode, merge, publish, redraw of the shown list), counted by callgrind: the
# first cycle (the rows built) apart from the 10 after it, with the same page each time (most
# polls) and with two new stories on top each time; then the heap across 10,000 cycles.
if [ "$wakeups_only" = 1 ]; then
  exit 0
fi
cycle_ir() { grep -h '^summary:' "$1" | awk '{print $2}'; }
for new in 0 2; do
  QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --collect-atstart=no \
    --callgrind-out-file="$work/cg$new.out" "$bin/morvantide-bench-micro" --poll-cycles=11 \
    --new-per-cycle=$new >/dev/null 2>"$work/cg$new.log" || true
done
echo
echo "One poll cycle with 40 stories, callgrind instructions (target ≤ 2,000,000 for a later cycle):"
echo "- first cycle (40 rows built): $(cycle_ir "$work/cg0.out.1")"
echo "- later cycle, the same page: $(($(cycle_ir "$work/cg0.out.2") / 10))"
echo "- later cycle, two new stories on top: $(($(cycle_ir "$work/cg2.out.2") / 10))"
QT_QPA_PLATFORM=offscreen "$bin/morvantide-bench-micro" --poll-cycles=10000 --new-per-cycle=2 |
  awk '{printf "Heap after 1,000 poll cycles (two new stories each): %d bytes; after 10,000: %d bytes (growth %d)\n", $4, $6, $6 - $4}'
# An hour of polling (240 cycles of the manual clock) in the soak's rig, every cycle with a story
# about a company never seen before: the process's PSS and heap (mapped blocks included) then.
hour=$(MORVANTIDE_SOAK_CYCLES=240 QT_QPA_PLATFORM=offscreen \
  MORVANTIDE_TEST_BINARY_DIR="$root/$build_dir" "$bin/tst_soak" 2>&1 |
  grep -o 'after one hour.*' || true)
echo "Soak rig (store, session, list view, demo service in one process), ${hour:-no figure}"
echo "Stories on the demo service's first page: $stories"

if [ "${1:-}" != "--quick" ]; then
  echo
  QT_QPA_PLATFORM=offscreen "$bin/morvantide-bench-micro" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true 2>/dev/null
fi
