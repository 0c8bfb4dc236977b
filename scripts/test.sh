#!/usr/bin/env bash
# Installs what is missing, builds the dev preset and runs every test (unit, end-to-end,
# install tree). Without arguments it then builds the Debian package and tests it as
# installed (scripts/test-package.sh; LUMATAP_SKIP_PACKAGE_TEST=1 leaves that out), and
# builds and tests the Windows program under Wine (scripts/windows.sh;
# LUMATAP_SKIP_WINDOWS=1 leaves that out); arguments go to ctest and run only the tests
# they select.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/format.sh --check
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev -j2 "$@"
if [ $# -eq 0 ] && [ "${LUMATAP_SKIP_PACKAGE_TEST:-0}" != 1 ]; then
  scripts/test-package.sh
fi
if [ $# -eq 0 ] && [ "${LUMATAP_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/windows.sh
fi
