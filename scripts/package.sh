#!/usr/bin/env bash
# Builds the release program and its Debian package; prints the package's path last.
#   sudo apt-get install ./build/release/lumatap_*.deb     installs it
#   sudo apt-get remove lumatap                              removes it
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset release >/dev/null
# Only the program goes into the package; the benchmarks and tools are not built for it.
cmake --build --preset release --target lumatap
rm -f build/release/lumatap_*.deb
(cd build/release && cpack -G DEB >/dev/null)
ls build/release/lumatap_*.deb
