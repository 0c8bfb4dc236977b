#!/usr/bin/env bash
# Memory soak of the optimised program on a private desktop (Xvfb, openbox, xcompmgr):
# keys typed for ten minutes, and every 5 s its resident and private memory, the band's
# frames a second and its processor share; at the end whether private memory stayed flat
# (within 1 MiB) after a minute's warm-up, and where the memory lies at start and at the
# end.
#
#   bench/typing/soak.sh                 # the stored style, equalizer, 8 keys a second
#   bench/typing/soak.sh --every-style   # every style in turn, 20 keys a second
#   bench/typing/soak.sh --seconds 120   # further options go to bench_typing
#
# Needs the dev build (bench_typing and the test desktop) and the release build. With
# every style the style is switched on the program's bus through the test control, so
# that run uses an optimised build with the control compiled in, build/release-hooks,
# made here when missing or stale.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=$root/build/dev/bin/bench_typing
program=$root/build/release/bin/lumatap
args=(--style equalizer --rate 8)
if [ "${1:-}" = --every-style ]; then
  shift
  args=(--style all --rate 20)
  hooks=$root/build/release-hooks
  cmake --preset release -B "$hooks" -DLUMATAP_TEST_HOOKS=ON -DLUMATAP_BUILD_BENCH=OFF >/dev/null
  cmake --build "$hooks" --target lumatap
  program=$hooks/bin/lumatap
fi
for f in "$bench" "$program"; do
  if [ ! -x "$f" ]; then
    echo "soak: $f is missing; build the dev and release presets first" >&2
    exit 2
  fi
done
exec "$bench" --program "$program" "${args[@]}" --seconds 600 --sample 5 --warmup 60 \
  --breakdown "$@"
