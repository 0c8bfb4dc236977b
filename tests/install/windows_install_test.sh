#!/usr/bin/env bash
# Installs a Windows build into a temporary folder, as the setup program lays it out, and
# checks it: exactly the program, what it loads and the licences of what it ships, nothing
# of the tests or tools; and every DLL that its executable or any of its libraries imports
# is in the folder or one of Windows' own (an API set, or a system DLL as Wine provides it).
# Usage: windows_install_test.sh BUILD_DIR OBJDUMP SYSTEM_DLL_DIR
set -euo pipefail
build=$1
objdump=$2
system=$3

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$root/Lumatap" >/dev/null
folder=$root/Lumatap

expected=(lumatap.exe SDL2.dll Qt6Core.dll Qt6Gui.dll Qt6Network.dll Qt6Widgets.dll
  libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll
  platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll
  licenses/qt.txt licenses/sdl2.txt licenses/mingw-runtime.txt licenses/mingw-w64.txt
  licenses/LGPL-3.txt licenses/GPL-3.txt)
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$folder" && find . -type f -printf '%P\n' | sort) >&2 ||
  fail "the installed files differ from the expected ones (< expected, > installed)"

# Windows' loader looks beside the executable and in the system folder; plugins load
# their imports from the program's folder too.
declare -A present=()
while read -r file; do present[${file,,}]=1; done < <(cd "$folder" && find . -maxdepth 1 -type f -printf '%P\n')
while read -r file; do
  while read -r name; do
    lower=${name,,}
    if [ -n "${present[$lower]:-}" ] || [ -f "$system/$lower" ] ||
      [[ $lower == api-ms-win-* || $lower == ext-ms-win-* ]]; then
      continue
    fi
    fail "${file#"$folder"/} imports $name, which is neither in the folder nor Windows' own"
  done < <("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$folder" -type f \( -name '*.exe' -o -name '*.dll' \))

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "windows install tree: OK (${#expected[@]} files, every import resolved)"
