# Wayland protocol code generated at build time by wayland-scanner from the protocol
# descriptions Debian ships: wayland-protocols (xdg-output, viewporter, fractional scale),
# the wlr protocols inside librust-wayland-protocols-dev (layer shell, virtual pointer; no
# lighter package carries them) and plasma-wayland-protocols (KWin's fake input).
# Sets LUMATAP_WAYLAND_FOUND when everything the band needs is there.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(WAYLAND_CLIENT IMPORTED_TARGET wayland-client)
  pkg_check_modules(WAYLAND_PROTOCOLS wayland-protocols)
endif()
find_program(WAYLAND_SCANNER wayland-scanner)
if(WAYLAND_PROTOCOLS_FOUND)
  pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
endif()
file(GLOB LUMATAP_WLR_PROTOCOLS_DIRS
  /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
set(LUMATAP_WLR_PROTOCOLS_DIR "")
if(LUMATAP_WLR_PROTOCOLS_DIRS)
  list(SORT LUMATAP_WLR_PROTOCOLS_DIRS COMPARE NATURAL ORDER DESCENDING)
  list(GET LUMATAP_WLR_PROTOCOLS_DIRS 0 LUMATAP_WLR_PROTOCOLS_DIR)
endif()
find_package(PlasmaWaylandProtocols QUIET)

set(LUMATAP_WAYLAND_FOUND OFF)
if(WAYLAND_CLIENT_FOUND AND WAYLAND_SCANNER AND WAYLAND_PROTOCOLS_DIR
   AND EXISTS "${LUMATAP_WLR_PROTOCOLS_DIR}/wlr-layer-shell-unstable-v1.xml")
  set(LUMATAP_WAYLAND_FOUND ON)
endif()

# lumatap_wayland_protocols(target xml...): client header and glue code of each protocol,
# compiled into `target`, headers reachable as "<name>-client-protocol.h".
function(lumatap_wayland_protocols target)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols")
  file(MAKE_DIRECTORY "${out}")
  foreach(xml ${ARGN})
    get_filename_component(name "${xml}" NAME_WE)
    add_custom_command(
      OUTPUT "${out}/${name}-client-protocol.h"
      COMMAND "${WAYLAND_SCANNER}" client-header "${xml}" "${out}/${name}-client-protocol.h"
      DEPENDS "${xml}" VERBATIM)
    add_custom_command(
      OUTPUT "${out}/${name}-protocol.c"
      COMMAND "${WAYLAND_SCANNER}" private-code "${xml}" "${out}/${name}-protocol.c"
      DEPENDS "${xml}" VERBATIM)
    target_sources(${target} PRIVATE "${out}/${name}-client-protocol.h" "${out}/${name}-protocol.c")
  endforeach()
  target_include_directories(${target} SYSTEM PRIVATE "${out}")
  target_link_libraries(${target} PRIVATE PkgConfig::WAYLAND_CLIENT)
endfunction()
