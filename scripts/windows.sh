#!/usr/bin/env bash
# Builds Lumatap for Windows on this Debian machine and tests it under Wine: installs what
# is missing (mingw-w64, Wine, NSIS), builds the Windows dependencies once into the
# machine's cache (scripts/windows-deps.sh, the slow part of a first run), cross-builds the
# release program and its tests (preset windows), lays out the program's folder, builds
# the setup program and the portable zip into build/windows/, and runs the Windows tests
# under Wine: the unit tests, and the setup program installed and used on a private
# desktop. Arguments go to ctest and run only the tests they select.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
scripts/deps.sh windows
prefix=$(scripts/windows-deps.sh | tail -n 1)
mkdir -p build
ln -sfn "$prefix" build/windows-deps
deps=$((SECONDS - started))

cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --build --preset windows --target windows_package
built=$((SECONDS - started - deps))

ctest --preset windows -j2 "$@"
# The installed program and the render tool under Wine, driven from a Linux test of the dev
# build.
if [ $# -eq 0 ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target wine_e2e
  ctest --preset wine
fi
tested=$((SECONDS - started - deps - built))
echo "windows: dependencies ${deps} s, build and package ${built} s, tests ${tested} s;" \
  "$(ls build/windows/Lumatap-*-setup.exe)" >&2
