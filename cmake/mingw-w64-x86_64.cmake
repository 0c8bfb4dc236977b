# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix:
# the posix thread model, which std::thread and Qt need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(LUMATAP_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMATAP_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMATAP_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMATAP_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw sysroot and the roots a build adds to
# CMAKE_FIND_ROOT_PATH (the Windows dependency prefix); programs such as the host's Qt
# tools from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${LUMATAP_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
