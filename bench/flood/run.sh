#!/usr/bin/env bash
# Key flood figures: runs the flood end-to-end test of a dev build (it needs the test
# hooks) and prints its figures: presses, time to inject them and to see every `key` event
# on the bus, resident and private memory before, at the peak and after.
#   bench/flood/run.sh [BUILD_DIR] [PRESSES]     (defaults: build/dev, 10000)
set -euo pipefail
build=${1:-build/dev}
export LUMATAP_FLOOD_KEYS=${2:-10000}
QT_QPA_PLATFORM=offscreen "$build/bin/flood_e2e" | grep -E '^flood:|OK|FAILED'
