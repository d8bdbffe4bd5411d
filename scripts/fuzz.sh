#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer) in
# ./build-fuzz and runs them.
#
#   scripts/fuzz.sh [RUNS] [TARGET...]    each target for RUNS executions (default 100000),
#                                          one after the other
#   scripts/fuzz.sh --replay [TARGET...]  each target over its seed corpus only (what CI runs)
#
# Targets are named as in fuzz/ (fuzz_feed_page, ...); without names, all of them. A run starts
# from the seeds in fuzz/corpus/<target>/ and keeps what it learns in build-fuzz/corpus/<target>/;
# a finding stops the target and is saved as build-fuzz/findings/<target>-crash-<hash>. The
# figures of each run are in build-fuzz/logs/<target>.log. MORVANTIDE_FUZZ_SECONDS=N also ends
# each target after N seconds, whichever comes first.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${MORVANTIDE_FUZZ_BUILD_DIR:-build-fuzz}

replay=0
runs=100000
if [ "${1:-}" = "--replay" ]; then
  replay=1
  shift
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

bash scripts/install-deps.sh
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
status=0
for target in "${targets[@]}"; do
  binary=$build_dir/bin/$target
  seeds=fuzz/corpus/$target
  if [ "$replay" = 1 ]; then
    mapfile -t files < <(find "$seeds" -type f | sort)
    echo "== $target: ${#files[@]} inputs"
    if ! "$binary" -artifact_prefix="$build_dir/findings/$target-" "${files[@]}" \
        >"$build_dir/logs/$target.log" 2>&1; then
      cat "$build_dir/logs/$target.log"
      status=1
    fi
  else
    mkdir -p "$build_dir/corpus/$target"
    echo "== $target: $runs executions"
    if "$binary" -runs="$runs" -max_total_time="${MORVANTIDE_FUZZ_SECONDS:-0}" \
        -dict=fuzz/json.dict -print_final_stats=1 \
        -artifact_prefix="$build_dir/findings/$target-" \
        "$build_dir/corpus/$target" "$seeds" >"$build_dir/logs/$target.log" 2>&1; then
      grep -E '^Done|stat::number_of_executed_units|stat::peak_rss_mb' "$build_dir/logs/$target.log"
    else
      tail -n 40 "$build_dir/logs/$target.log"
      status=1
    fi
  fi
done
exit $status
