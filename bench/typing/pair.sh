#!/usr/bin/env bash
# Two builds of the program side by side on one private desktop (Xvfb, xcompmgr), given the
# same keys at the same time, and each one's share of a core over the same seconds. Runs one
# after the other wander with the machine's load (by a fifth on a busy virtual machine); side
# by side both see the same load, so differences of a few per cent show. Each round runs
# twice, the builds swapping places.
#
#   bench/typing/pair.sh OLD NEW [--seconds 20] [--rate 8] [--style equalizer] [--rounds 2]
#
# Needs Xvfb, xcompmgr, xdotool and dbus-daemon (scripts/deps.sh installs them).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD NEW [--seconds S] [--rate KEYS_PER_S] [--style ID] [--rounds N]" >&2
  exit 2
fi
builds=("$1" "$2")
shift 2
seconds=20 rate=8 style=equalizer rounds=2
while [ $# -gt 0 ]; do
  case $1 in
  --seconds) seconds=$2 ;;
  --rate) rate=$2 ;;
  --style) style=$2 ;;
  --rounds) rounds=$2 ;;
  *)
    echo "pair: unknown option $1" >&2
    exit 2
    ;;
  esac
  shift 2
done
for b in "${builds[@]}"; do
  [ -x "$b" ] || { echo "pair: $b is not a program" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")"
export DISPLAY
xcompmgr >/dev/null 2>&1 &
pids+=($!)

ticks=$(getconf CLK_TCK)
cpuTicks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
delay=$(awk -v r="$rate" 'BEGIN{printf "%d", 1000 / r}')
letters=(a s d f j k l space q p z m 1 0 e r)

# One side-by-side run; leaves the two shares of a core in `shares`.
shares=()
run() {
  local programs=() i=0
  for b in "$@"; do
    local dir=$work/run$i
    mkdir -p "$dir/runtime" "$dir/config/lumatap"
    chmod 700 "$dir/runtime"
    printf '{"strobix.settings":"{\\"style\\":\\"%s\\"}"}' "$style" >"$dir/config/lumatap/store.json"
    dbus-daemon --session --nofork --address="unix:path=$dir/runtime/bus" >/dev/null 2>&1 &
    pids+=($!)
    sleep 0.3
    XDG_RUNTIME_DIR=$dir/runtime XDG_CONFIG_HOME=$dir/config \
      DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/runtime/bus "$b" >/dev/null 2>&1 &
    programs+=($!)
    pids+=($!)
    i=$((i + 1))
  done
  sleep 5 # started, feed fetched, windows up
  local keys=()
  for ((k = 0; k < seconds * rate; k++)); do keys+=("${letters[k % ${#letters[@]}]}"); done
  local a0 b0 a1 b1 t0 t1
  a0=$(cpuTicks "${programs[0]}")
  b0=$(cpuTicks "${programs[1]}")
  t0=$(date +%s.%N)
  xdotool key --delay "$delay" "${keys[@]}"
  a1=$(cpuTicks "${programs[0]}")
  b1=$(cpuTicks "${programs[1]}")
  t1=$(date +%s.%N)
  kill "${programs[@]}"
  wait "${programs[@]}" 2>/dev/null || true
  read -r -a shares < <(awk -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v t0="$t0" -v t1="$t1" \
    -v tk="$ticks" 'BEGIN{d = t1 - t0; printf "%.1f %.1f\n", 100 * a / tk / d, 100 * b / tk / d}')
}

echo "style $style, $rate keys/s for $seconds s; share of one core, side by side"
printf '%-8s %10s %10s\n' round old new
for ((r = 1; r <= rounds; r++)); do
  run "${builds[0]}" "${builds[1]}"
  printf '%-8s %9s%% %9s%%\n' "$r" "${shares[0]}" "${shares[1]}"
  run "${builds[1]}" "${builds[0]}"
  printf '%-8s %9s%% %9s%%  (swapped)\n' "$r" "${shares[1]}" "${shares[0]}"
done
