#!/usr/bin/env bash
# Installs a build into a temporary root, as a package would, and checks the tree a
# desktop reads: the program, its menu entry, the icon at every size, AppStream metadata.
# Usage: install_test.sh BUILD_DIR ICON_SIZE...
set -euo pipefail
build=$1
shift
sizes=("$@")

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr
program=$usr/bin/lumatap
entry=$usr/share/applications/lumatap.desktop
metainfo=$usr/share/metainfo/com.lumatap.app.metainfo.xml

# Exactly the expected files: nothing missing, no tool or benchmark along for the ride.
expected=(bin/lumatap share/applications/lumatap.desktop
  share/metainfo/com.lumatap.app.metainfo.xml share/doc/lumatap/copyright)
for size in "${sizes[@]}"; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/lumatap.png")
done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$usr" && find . -type f -printf '%P\n' | sort) >&2 ||
  fail "installed files differ from the expected list (< expected, > installed)"

[ -x "$program" ] || fail "$program is not executable"
for size in "${sizes[@]}"; do
  icon=$usr/share/icons/hicolor/${size}x${size}/apps/lumatap.png
  file -b "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon is not a ${size}px PNG"
done

desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refused $metainfo"
# The metadata together with the entry and icons it points at, as a software centre reads them.
appstreamcli validate-tree --no-net --pedantic "$root" || fail "appstreamcli refused the tree"

# The entry names what was installed, and behaves as a tray program's entry should.
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = lumatap ] || fail "Exec is '$(key Exec)'"
[ "$(key Icon)" = lumatap ] || fail "Icon is '$(key Icon)'"
[ "$(key StartupNotify)" = false ] || fail "StartupNotify is '$(key StartupNotify)'"
[ -n "$(key 'Name\[zh_CN\]')" ] || fail "no Chinese name"
[ -n "$(key Comment)" ] || fail "no comment"
grep -q '<launchable type="desktop-id">lumatap.desktop</launchable>' "$metainfo" ||
  fail "the metadata does not launch lumatap.desktop"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
  fail "the metadata names no licence"

# The licences travel with the program, the compiled-in fonts' too.
copyright=$usr/share/doc/lumatap/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "$copyright is not in Debian's machine-readable format"
for want in 'License: GPL-3+' 'License: OFL-1.1' 'Noto Sans' 'Inter' 'PREAMBLE'; do
  grep -q "$want" "$copyright" || fail "$copyright lacks '$want'"
done

# Options work without a display, and the newest release in the metadata is this version.
noscreen=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
version=$("${noscreen[@]}" "$program" --version) || fail "--version did not exit 0"
[[ "$version" =~ ^Lumatap\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed '$version'"
grep -q "<release version=\"${version#Lumatap }\"" "$metainfo" ||
  fail "the metadata has no release ${version#Lumatap }"
help=$("${noscreen[@]}" "$program" --help) || fail "--help did not exit 0"
grep -q -- "--version" <<<"$help" || fail "--help does not list --version"
status=0
"${noscreen[@]}" "$program" --no-such-option >"$root/out" 2>"$root/err" || status=$?
[ "$status" -eq 2 ] || fail "an unknown option exited $status"
[ ! -s "$root/out" ] || fail "an unknown option wrote to stdout"
grep -q -- "--no-such-option" "$root/err" && grep -q -- "--help" "$root/err" ||
  fail "an unknown option did not name it and print the usage on stderr"

[ "$failures" -eq 0 ] || exit 1
echo "install tree OK: ${#expected[@]} files, validators passed"
