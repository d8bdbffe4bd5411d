#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer) in
# ./build-fuzz and runs them.
#
#   scripts/fuzz.sh [RUNS] [TARGET...]      each target for RUNS executions (default 100000),
#                                            one after the other
#   scripts/fuzz.sh --seconds N [TARGET...] each target over its seeds, then fuzzed for N seconds
#                                            (what CI runs, with N = 20)
#   scripts/fuzz.sh --replay [TARGET...]    each target over its seed corpus only
#   --jobs N (before the rest)               N targets at once, each on its own (default 1;
#                                            CI runs as many as there are processors)
#
# Targets are named as in fuzz/ (fuzz_feed_page, ...); without names, all of them. A run starts
# from the seeds in fuzz/corpus/<target>/ and keeps what it learns in build-fuzz/corpus/<target>/;
# a finding stops the target and is saved as build-fuzz/findings/<target>-crash-<hash>, and the
# script fails. The figures of each run are in build-fuzz/logs/<target>.log. A target's own
# dictionary is fuzz/<target>.dict, else fuzz/json.dict. MORVANTIDE_FUZZ_SECONDS=N also ends
# each target of a RUNS run after N seconds, whichever comes first.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${MORVANTIDE_FUZZ_BUILD_DIR:-build-fuzz}

jobs=1
if [ "${1:-}" = "--jobs" ]; then
  if ! [[ "${2:-}" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh --jobs N ..." >&2
    exit 2
  fi
  jobs=$2
  shift 2
fi
replay=0
runs=100000
seconds=${MORVANTIDE_FUZZ_SECONDS:-0}
if [ "${1:-}" = "--replay" ]; then
  replay=1
  shift
elif [ "${1:-}" = "--seconds" ]; then
  if ! [[ "${2:-}" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh --seconds N [TARGET...]" >&2
    exit 2
  fi
  seconds=$2
  # No limit on executions: the time ends the run.
  runs=-1
  shift 2
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  runs=$1
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for file in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$file" .cpp)")
  done
fi

bash scripts/install-deps.sh --test
if [ ! -f "$build_dir/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake --preset fuzz -B "$build_dir" "${launcher[@]}"
fi
cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
mkdir -p "$build_dir/findings" "$build_dir/logs"
replay() { # <target>: every seed once, as a regression check that reads what went wrong
  local target=$1 files
  mapfile -t files < <(find "fuzz/corpus/$target" -type f | sort)
  echo "== $target: ${#files[@]} inputs"
  if ! "$build_dir/bin/$target" -artifact_prefix="$build_dir/findings/$target-" "${files[@]}" \
      >"$build_dir/logs/$target.log" 2>&1; then
    cat "$build_dir/logs/$target.log"
    return 1
  fi
}

# One target: its seeds, then its fuzzing; what it says goes to standard output.
fuzz_target() {
  local target=$1
  if [ "$replay" = 1 ] || [ "$runs" = -1 ]; then
    replay "$target" || return 1
    if [ "$replay" = 1 ]; then
      return 0
    fi
  fi
  local dict=fuzz/$target.dict
  [ -f "$dict" ] || dict=fuzz/json.dict
  mkdir -p "$build_dir/corpus/$target"
  if [ "$runs" = -1 ]; then
    echo "== $target: $seconds s"
  else
    echo "== $target: $runs executions"
  fi
  # An input that takes more than 10 s is a finding too (a hang), not a wait to the time-out's
  # default of 20 minutes.
  if "$build_dir/bin/$target" -runs="$runs" -max_total_time="$seconds" -dict="$dict" \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$build_dir/findings/$target-" \
      "$build_dir/corpus/$target" "fuzz/corpus/$target" >"$build_dir/logs/$target.log" 2>&1; then
    grep -E '^Done|stat::number_of_executed_units|stat::peak_rss_mb' "$build_dir/logs/$target.log"
  else
    tail -n 40 "$build_dir/logs/$target.log"
    return 1
  fi
}

# Up to $jobs targets at once; each one's report is printed whole when it ends.
status=0
running=()
finish_one() { # waits for the oldest running target
  local entry=${running[0]} pid target
  running=("${running[@]:1}")
  pid=${entry%%:*}
  target=${entry#*:}
  if ! wait "$pid"; then
    status=1
  fi
  cat "$build_dir/logs/$target.report"
}
for target in "${targets[@]}"; do
  if [ ${#running[@]} -ge "$jobs" ]; then
    finish_one
  fi
  fuzz_target "$target" >"$build_dir/logs/$target.report" 2>&1 &
  running+=("$!:$target")
done
while [ ${#running[@]} -gt 0 ]; do
  finish_one
done
exit $status
