#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Lumatap needs; with
# the argument `windows` also what the Windows build needs (scripts/windows.sh).
# Idempotent: installs only what is missing, and refreshes the package lists once.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libx11-dev libxcb1-dev libxcb-xfixes0-dev libxi-dev libxext-dev libxfixes-dev libxtst-dev
  libsdl2-dev libasound2-dev
  # the key-to-sound benchmark records the sink without keeping it awake
  libpulse-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # fonts for the Chinese interface; the build cuts the interface font out of Noto Sans CJK
  fonts-noto-cjk python3-fonttools
  # the heavy italic face of the groove style's words (also a dependency of the package)
  fonts-inter
  # end-to-end tests: a real X server, compositor, window manager, tray host, sound server
  xvfb xserver-xephyr xcompmgr openbox xdotool x11-utils x11-xserver-utils imagemagick trayer strace
  pulseaudio pulseaudio-utils dbus-x11
  # ... the privacy guard's: the accessibility bus, and a GTK 3 login dialog to type into
  at-spi2-core python3-gi gir1.2-gtk-3.0
  # ... and Wayland sessions: headless compositors with XWayland (weston, sway with grim for
  # pictures, KWin, mutter and GNOME Shell with PipeWire for their screen casts), and a native
  # Wayland window (Qt's Wayland platform) under the band
  weston xwayland sway grim kwin-wayland mutter gnome-shell libglib2.0-bin dconf-gsettings-backend
  dbus-daemon
  pipewire wireplumber gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good qt6-wayland
  # the band as a layer-shell surface of its own: libwayland and the protocol descriptions
  # (wlr-layer-shell ships only inside librust-wayland-protocols-dev), KWin's fake input
  libwayland-dev wayland-protocols librust-wayland-protocols-dev plasma-wayland-protocols
  # ... and two monitors: the X.Org server's dummy driver has RandR outputs to turn on and off
  xserver-xorg-core xserver-xorg-video-dummy
  # the typing benchmark counts the band's frames as the X server sees them drawn
  libxdamage-dev
  # installing and packaging: validators for the desktop entry and AppStream metadata,
  # and what CPack needs to compute the package's dependencies
  desktop-file-utils appstream dpkg-dev file
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-dev
)
if [ "${1:-}" = windows ]; then
  packages+=(
    # the cross compiler (posix threads, for std::thread) and the sources it builds from
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix googletest dpkg-dev
    # the tests run under Wine (offscreen ones with DejaVu, the Linux tests' font); the
    # setup program is made with NSIS
    wine wine64 fonts-dejavu-core nsis
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
