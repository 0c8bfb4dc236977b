#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_RUNS executions (a million unless
# set) from the seeds in fuzz/corpus/<target>/, then prints executions and coverage.
# Not part of CI. Arguments name the targets to run (default: all).
#   FUZZ_RUNS=1000000 scripts/fuzz.sh [theme_feed settings_text store_file]
# A crash, leak or input slower than FUZZ_TIMEOUT seconds (10) stops with the input saved
# under build/fuzz/artifacts/<target>/; replay it with build/fuzz/bin/fuzz_<target> FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${FUZZ_RUNS:-1000000}
timeout=${FUZZ_TIMEOUT:-10}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(theme_feed settings_text store_file)
fi

# Smaller quarantine and no fill of fresh blocks: several times the executions per second,
# and still every overflow, use after free and leak.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:max_malloc_fill_size=0}

scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

summary=()
for t in "${targets[@]}"; do
  # New inputs go to a working corpus in the build tree; the committed seeds stay small.
  work=build/fuzz/corpus/$t
  artifacts=build/fuzz/artifacts/$t
  log=build/fuzz/$t.log
  mkdir -p "$work" "$artifacts"
  echo "fuzz: $t, $runs runs (log: $log)" >&2
  build/fuzz/bin/"fuzz_$t" -runs="$runs" -timeout="$timeout" -rss_limit_mb=2048 \
    -max_len=16384 -detect_leaks=1 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$t" >"$log" 2>&1 || {
    tail -n 40 "$log" >&2
    echo "fuzz: $t FAILED (input under $artifacts/)" >&2
    exit 1
  }
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
  secs=$(grep -oE 'Done [0-9]+ runs in [0-9]+ second' "$log" | grep -oE '[0-9]+ second' | grep -oE '[0-9]+')
  summary+=("$t: ${done_line#\#} in ${secs}s")
done

printf '%s\n' "${summary[@]}"
