#!/usr/bin/env bash
# Draws the golden pictures in tests/golden/ anew from the dev build, for a change to what a
# style draws that is meant. Look at the pictures (and `git diff --stat`) before committing.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null
cmake --build --preset dev --target golden_tests lumatap-render -j4
rm -f tests/golden/*.png
LUMATAP_GOLDEN_UPDATE=1 QT_QPA_PLATFORM=offscreen build/dev/bin/golden_tests
git status --short tests/golden
