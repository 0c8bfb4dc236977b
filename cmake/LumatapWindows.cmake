# The Windows build (cross-built with mingw-w64 against scripts/windows-deps.sh's prefix):
# the DLLs and Qt plugins beside the executables of the build tree, so that the program
# and its tests run in place (under Wine through CMAKE_CROSSCOMPILING_EMULATOR); the
# program's own folder as `cmake --install` lays it out; and the `windows_package` target,
# which turns that folder into a per-user setup program (NSIS) and a portable zip:
#   build/windows/Lumatap-<version>-setup.exe, build/windows/Lumatap-<version>-portable.zip

# Where the mingw runtime DLLs (libstdc++, libgcc_s, winpthread) lie.
set(mingw_dirs "")
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(dir "${path}" DIRECTORY)
  list(APPEND mingw_dirs "${dir}")
endforeach()
list(REMOVE_DUPLICATES mingw_dirs)
find_program(LUMATAP_OBJDUMP NAMES ${CMAKE_CXX_COMPILER_TARGET}-objdump x86_64-w64-mingw32-objdump
  objdump REQUIRED)

get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(qt_bin_dir "${qt_core_dll}" DIRECTORY)
set(qt_plugin_dir "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
set(runtime_dirs ${qt_bin_dir} ${mingw_dirs})
list(JOIN runtime_dirs "|" runtime_dirs)
set(runtime_script ${CMAKE_CURRENT_LIST_DIR}/WindowsRuntime.cmake)

# The program's plugins: the Windows platform, the native widget style, TLS for the theme
# feed through Schannel. SDL is not linked (it is loaded with the first sound), so it is
# named here.
set(program_plugins platforms/qwindows styles/qwindowsvistastyle tls/qschannelbackend)
list(JOIN program_plugins "|" program_plugins)
find_package(SDL2 REQUIRED)
set(sdl_dll $<TARGET_FILE:SDL2::SDL2>)

# The build tree: every Qt library the tree links, with the offscreen platform that the
# unit tests use.
set(tree_libraries $<TARGET_FILE:Qt6::Widgets> $<TARGET_FILE:Qt6::Network>)
if(LUMATAP_BUILD_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  list(APPEND tree_libraries $<TARGET_FILE:Qt6::Test>)
endif()
list(APPEND tree_libraries ${sdl_dll})
list(JOIN tree_libraries "|" tree_libraries)
add_custom_target(lumatap_windows_runtime ALL
  COMMAND ${CMAKE_COMMAND} -DDEST=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    "-DPLUGINS=${program_plugins}|platforms/qoffscreen" -DPLUGIN_DIR=${qt_plugin_dir}
    "-DEXTRA=${tree_libraries}" "-DDIRS=${runtime_dirs}" -DOBJDUMP=${LUMATAP_OBJDUMP}
    -P ${runtime_script}
  COMMENT "Placing the Windows runtime DLLs beside the executables"
  VERBATIM)

if(NOT TARGET lumatap)
  return()
endif()

# The installed folder: the program, what it loads, and the licences of what it ships.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS lumatap RUNTIME DESTINATION .)
install(CODE "
  execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DDEST=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\"
    \"-DFILES=$<TARGET_FILE:lumatap>\" \"-DPLUGINS=${program_plugins}\"
    \"-DPLUGIN_DIR=${qt_plugin_dir}\" \"-DEXTRA=${sdl_dll}\" \"-DDIRS=${runtime_dirs}\"
    \"-DOBJDUMP=${LUMATAP_OBJDUMP}\" \"-DSTRIP=${CMAKE_STRIP}\" -P \"${runtime_script}\"
    COMMAND_ERROR_IS_FATAL ANY)")
foreach(notice qt:libqt6core6 sdl2:libsdl2-2.0-0 mingw-runtime:gcc-mingw-w64-x86-64-posix-runtime
    mingw-w64:mingw-w64-common)
  string(REPLACE ":" ";" notice ${notice})
  list(GET notice 0 name)
  list(GET notice 1 package)
  install(FILES /usr/share/doc/${package}/copyright DESTINATION licenses RENAME ${name}.txt)
endforeach()
foreach(licence LGPL-3 GPL-3)
  install(FILES /usr/share/common-licenses/${licence} DESTINATION licenses RENAME ${licence}.txt)
endforeach()

find_program(LUMATAP_MAKENSIS makensis)
if(NOT LUMATAP_MAKENSIS)
  message(STATUS "makensis not found: no windows_package target")
  return()
endif()
set(package_root ${CMAKE_BINARY_DIR}/package)
set(folder ${package_root}/Lumatap)
set(setup ${CMAKE_BINARY_DIR}/Lumatap-${PROJECT_VERSION}-setup.exe)
set(portable ${CMAKE_BINARY_DIR}/Lumatap-${PROJECT_VERSION}-portable.zip)
add_custom_target(windows_package
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_root}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${folder} --strip
  # The uninstaller removes what the installer laid down, file by file, and nothing else.
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DOUT=${package_root}/files.nsh
    -P ${PROJECT_SOURCE_DIR}/resources/windows/filelist.cmake
  COMMAND ${LUMATAP_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
    -DFOLDER=${folder} -DFILES=${package_root}/files.nsh -DOUTFILE=${setup}
    -DICON=${LUMATAP_ICO}
    ${PROJECT_SOURCE_DIR}/resources/windows/lumatap.nsi
  COMMAND ${CMAKE_COMMAND} -E rm -f ${portable}
  COMMAND ${CMAKE_COMMAND} -E chdir ${package_root}
    ${CMAKE_COMMAND} -E tar cf ${portable} --format=zip Lumatap
  DEPENDS lumatap
  BYPRODUCTS ${setup} ${portable}
  COMMENT "Packaging the Windows program: ${setup}, ${portable}"
  VERBATIM)
