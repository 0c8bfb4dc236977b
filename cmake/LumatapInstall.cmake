# Installs Lumatap as a desktop program (the executable, its menu entry, the icon in the
# hicolor theme, AppStream metadata, the copyright file) and packages that tree for Debian:
#   cmake --install build/release --prefix /usr/local
#   cd build/release && cpack -G DEB        (scripts/package.sh)
include(GNUInstallDirs)

# Installing and packaging take what has been built (the program), without first
# building every tool and benchmark of the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)
install(TARGETS lumatap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_dir}/lumatap.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_dir}/com.lumatap.app.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Debian's place for the licences: the program's, and the fonts it compiles in.
install(FILES ${PROJECT_SOURCE_DIR}/resources/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(size ${LUMATAP_ICON_SIZES})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/lumatap-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME lumatap.png)
endforeach()

set(LUMATAP_PACKAGE_MAINTAINER "Lumatap developers <maintainers@lumatap.app>" CACHE STRING
  "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumatap)
set(CPACK_PACKAGE_VENDOR Lumatap)
set(CPACK_PACKAGE_CONTACT "${LUMATAP_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "typing visualiser: every key press lights up the screen edge")
# The summary above is the package's first description line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lumatap runs in the background and turns every key pressed anywhere on the
desktop into a short light effect on a transparent, click-through band along
the top or bottom edge of the screen, above the place where that key sits on a
physical keyboard. Each press can also play a short synthesised typing sound.
Nine animation styles, eight colour themes, a settings window in Simplified
Chinese and a tray icon. Lumatap only learns which key went down: it keeps no
text, records nothing and sends nothing about the keys anywhere.")
# Libraries come from the binary (dpkg-shlibdeps). What it cannot see is added here:
# the interface is Chinese, so a CJK font must be there; the groove style's words are set
# in Inter; the theme feed is fetched over HTTPS; GNOME shows tray icons only with the
# AppIndicator extension; the privacy guard finds password fields through the accessibility
# bus (at-spi2-core, which every desktop brings). SDL is loaded only when a sound is first
# wanted, so dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei, fonts-inter, libsdl2-2.0-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, at-spi2-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
include(CPack)
