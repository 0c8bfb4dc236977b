#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get as a user would, starts the
# installed /usr/bin/lumatap on a private X desktop (Xvfb + xcompmgr), checks that its
# band appears and lights up on a key press, then removes the package and checks that
# none of its files are left. Needs root or sudo; a machine where Lumatap is already
# installed as a package is left alone (the test is skipped).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if dpkg-query -W -f='${Status}' lumatap 2>/dev/null | grep -q 'install ok installed'; then
  echo "test-package: skipped, lumatap is installed on this machine" >&2
  exit 0
fi

deb=$PWD/$(scripts/package.sh | tail -n 1)
out=$PWD/build/release/package-test
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if dpkg-query -W -f='${Status}' lumatap 2>/dev/null | grep -q 'install ok installed'; then
    $sudo apt-get remove -y -qq --purge lumatap >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "test-package: FAIL: $*" >&2
  exit 1
}

dpkg-deb --info "$deb" >"$out/info.txt"
dpkg-deb --contents "$deb" >"$out/contents.txt"
echo "test-package: installing $(basename "$deb")"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq --no-install-recommends "$deb" >"$out/apt-install.log" 2>&1 ||
  { cat "$out/apt-install.log" >&2; fail "apt-get install"; }
dpkg-query -L lumatap >"$work/files"
[ -x /usr/bin/lumatap ] || fail "/usr/bin/lumatap is missing"
[ -f /usr/share/applications/lumatap.desktop ] || fail "the menu entry is missing"

# A private desktop: Xvfb and a compositor (translucent band), nothing of the user's.
display=""
for n in $(seq 200 299); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    display=":$n"
    break
  fi
done
[ -n "$display" ] || fail "no free X display"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start on $display"
xcompmgr >/dev/null 2>&1 &
pids+=($!)

mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS \
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy \
  /usr/bin/lumatap >"$out/lumatap.log" 2>&1 &
pids+=($!)
lumatap=$!

# The band: a 1920 x 120 window of class Lumatap at the top of the screen.
band=""
for _ in $(seq 200); do
  band=$(xwininfo -root -tree | grep '("lumatap" "Lumatap")' | grep -F ' 1920x120+0+0 ' || true)
  [ -n "$band" ] && break
  kill -0 "$lumatap" 2>/dev/null || break
  sleep 0.1
done
[ -n "$band" ] || { cat "$out/lumatap.log" >&2; fail "the band did not appear"; }
echo "test-package: band window $(awk '{print $1}' <<<"$band")"

sleep 1
import -window root -crop 1920x120+0+0 +repage "$out/band-idle.png"
xdotool type --delay 60 lumatap
import -window root -crop 1920x120+0+0 +repage "$out/band-lit.png"
import -window root "$out/screen-lit.png"
# The band is clear until a key is pressed; then a good part of it lights up.
changed=$(compare -metric AE -fuzz 15% "$out/band-idle.png" "$out/band-lit.png" null: 2>&1 || true)
echo "test-package: $changed of 230400 band pixels lit after typing"
[[ "$changed" =~ ^[0-9]+$ ]] && [ "$changed" -gt 11520 ] ||
  fail "the band did not light up (see $out/band-lit.png)"

kill "$lumatap"
wait "$lumatap" 2>/dev/null || true
echo "test-package: removing"
$sudo apt-get remove -y -qq --purge lumatap >"$out/apt-remove.log" 2>&1 || fail "apt-get remove"
! dpkg-query -W -f='${Status}' lumatap 2>/dev/null | grep -q 'install ok installed' ||
  fail "still installed after removal"
left=0
while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path" >&2
    left=1
  fi
done <"$work/files"
[ "$left" -eq 0 ] || fail "files left after removal"
echo "test-package: OK (installed, band lit, removed cleanly; screenshots in $out)"
