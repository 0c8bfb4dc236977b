#!/usr/bin/env bash
# Instructions per frame of each style, counted by callgrind: unlike timings, the count is
# the same on a busy machine, so a change to the drawing can be judged anywhere.
#   bench/frame/instructions.sh [style ...]      (default: every style; release build)
# Draws one second of typing at 30 keys a second with lumatap-render (60 frames, pools at
# their caps) at 1920x120 @1x and @2x, and prints millions of instructions per frame.
set -euo pipefail
cd "$(dirname "$0")/../.."
render=build/release/bin/lumatap-render
[ -x "$render" ] || { echo "build the release preset first: $render" >&2; exit 1; }
styles=("$@")
[ ${#styles[@]} -gt 0 ] || mapfile -t styles < <("$render" --list-styles)
codes=(0x41 0x53 0x44 0x46 0x4A 0x4B 0x4C 0x20 0x51 0x50 0x5A 0x4D 0x31 0x30 0x0D 0x20)
keys=""
for i in $(seq 0 29); do
  keys+="$(awk -v i="$i" 'BEGIN { printf "%.4f", i / 30 }'):${codes[$((i % ${#codes[@]}))]},"
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count() { # instructions of a run of the renderer
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$render" "$@" >/dev/null 2>&1
  callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ && !n++ { gsub(",", "", $1); total = $1 } END { print total }'
}
printf "%-10s %14s %14s\n" style "1x Minstr/fr" "2x Minstr/fr"
for style in "${styles[@]}"; do
  line=$(printf "%-10s" "$style")
  for dpr in 1 2; do
    # The frames up to 1 s, less the same run stopped before its first frame.
    full=$(count --style "$style" --dpr "$dpr" --keys "${keys%,}" --at 1.0 --out "$out/f.png")
    none=$(count --style "$style" --dpr "$dpr" --keys "0:0x41" --at 0 --out "$out/n.png")
    line+=$(awk -v a="$full" -v b="$none" 'BEGIN { printf " %14.2f", (a - b) / 60 / 1e6 }')
  done
  echo "$line"
done
