#!/usr/bin/env bash
# Installs what is missing, builds the dev preset and runs every test (unit and end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/format.sh --check
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev -j2 "$@"
