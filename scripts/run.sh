#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it.
# Without a display it starts a private Xvfb (with a compositor, so the band is transparent).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

program=build/release/bin/lumatap
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=":$((90 + RANDOM % 100))"
  echo "run: no display found; starting Lumatap under a private Xvfb on $display" >&2
  echo "run: look at it with: DISPLAY=$display import -window root shot.png" >&2
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  export DISPLAY="$display"
  xcompmgr >/dev/null 2>&1 &
  "$program"
else
  exec "$program"
fi
