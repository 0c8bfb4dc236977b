#!/usr/bin/env bash
# Builds Lumatap's Windows dependencies with mingw-w64 from Debian's own sources: Qt base
# (shared, from qt6-base's source), SDL2 (from libsdl2's source) and GoogleTest (from
# /usr/src/googletest). They go once into a machine-local cache,
#   ${XDG_CACHE_HOME:-~/.cache}/lumatap/windows/<key>/
# keyed by this script, the toolchain file, the source versions and the compiler, so that
# a second run takes no time. Prints the prefix last. Expects the packages of
# `scripts/deps.sh windows`; adds a deb-src entry when Debian's sources are not reachable.
# LUMATAP_WINDOWS_JOBS sets the parallel jobs of the cold build (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
toolchain=$root/cmake/mingw-w64-x86_64.cmake

version() { dpkg-query -W -f='${Version}' "$1"; }
# The host's Qt tools (moc, rcc, uic) must match the Qt they generate code for: the source
# is the very version of the installed qt6-base-dev.
qt_version=$(version qt6-base-dev)
sdl_version=$(version libsdl2-dev)
gtest_version=$(version googletest)
compiler=$(version g++-mingw-w64-x86-64-posix)/$(version mingw-w64-x86-64-dev)
key=$( (
  cat "$0" "$toolchain"
  echo "$qt_version $sdl_version $gtest_version $compiler"
) | sha256sum | cut -c1-16)

cache=${XDG_CACHE_HOME:-$HOME/.cache}/lumatap/windows
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$cache"
# One builder at a time; a second run waiting here finds the finished prefix.
exec 9>"$cache/$key.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

jobs=${LUMATAP_WINDOWS_JOBS:-$(nproc)}
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# `apt-get source` needs deb-src entries: the same mirrors and suites as the Debian deb
# entries of this machine.
ensure_sources() {
  if apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package:'; then
    return
  fi
  local list=/etc/apt/sources.list.d/lumatap-deb-src.sources
  echo "windows-deps: adding Debian's source entries ($list)" >&2
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$list" ] || continue
    # Deb822 stanzas of Debian's archive, copied with Types: deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ {
        sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
  done | $sudo tee "$list" >/dev/null
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]\(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list |
      $sudo tee "${list%.sources}.list" >/dev/null
  fi
  $sudo apt-get update -qq
}

ensure_sources
work=$cache/$key.work
rm -rf "$work" "$prefix"
mkdir -p "$work"
cd "$work"
started=$SECONDS

echo "windows-deps: fetching qt6-base $qt_version and libsdl2 $sdl_version sources" >&2
apt-get source -qq "qt6-base=$qt_version" "libsdl2=$sdl_version" >source.log 2>&1 ||
  { cat source.log >&2; exit 1; }
qt_src=$(find . -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
sdl_src=$(find . -maxdepth 1 -type d -name 'libsdl2-*' | head -n 1)

cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix")

echo "windows-deps: building Qt for Windows with $jobs jobs (the long part)" >&2
# Shared Qt base with what Lumatap uses (Core, Gui, Widgets, Network, Test for the panel's
# tests, the windows and offscreen platforms), stripped; Debian removed wintab, so no
# tablet events; DirectWrite's font database needs direct2d (not 1.1); TLS through
# Windows' own Schannel.
features_off=(sql opengl dynamicgl dbus printsupport concurrent xml jpeg vulkan
  tabletevent direct2d1_1 openssl system_zlib system_png system_freetype system_harfbuzz
  system_pcre2 system_doubleconversion)
features=()
for f in "${features_off[@]}"; do features+=("-DFEATURE_$f=OFF"); done
cmake -S "$qt_src" -B qt-build "${cross[@]}" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF \
  "${features[@]}" \
  -DFEATURE_direct2d=ON -DFEATURE_schannel=ON >qt-configure.log 2>&1 ||
  { tail -n 60 qt-configure.log >&2; exit 1; }
cmake --build qt-build -j "$jobs" >qt-build.log 2>&1 || { tail -n 60 qt-build.log >&2; exit 1; }
cmake --install qt-build --strip >qt-install.log 2>&1 || { tail -n 30 qt-install.log >&2; exit 1; }

echo "windows-deps: building SDL2 and GoogleTest" >&2
# Audio through WASAPI; SDL does not link on Windows without its video part, so that
# stays, without rendering, OpenGL or Vulkan.
cmake -S "$sdl_src" -B sdl-build "${cross[@]}" -DSDL_SHARED=ON -DSDL_STATIC=OFF \
  -DSDL_TEST=OFF -DSDL_RENDER=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF \
  >sdl.log 2>&1 || { tail -n 40 sdl.log >&2; exit 1; }
cmake --build sdl-build -j "$jobs" >>sdl.log 2>&1 || { tail -n 40 sdl.log >&2; exit 1; }
cmake --install sdl-build --strip >>sdl.log 2>&1
cmake -S /usr/src/googletest -B gtest-build "${cross[@]}" -DBUILD_GMOCK=ON \
  >gtest.log 2>&1 || { tail -n 40 gtest.log >&2; exit 1; }
cmake --build gtest-build -j "$jobs" >>gtest.log 2>&1 || { tail -n 40 gtest.log >&2; exit 1; }
cmake --install gtest-build >>gtest.log 2>&1

cd "$cache"
echo "qt6-base $qt_version, libsdl2 $sdl_version, googletest $gtest_version, mingw $compiler;" \
  "built in $((SECONDS - started)) s with $jobs jobs" >"$prefix/.complete"
rm -rf "$work"
echo "windows-deps: done in $((SECONDS - started)) s: $prefix" >&2
echo "$prefix"
