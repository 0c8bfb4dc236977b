# One interface target carries the language standard, warnings and Qt's strict defines;
# every Lumatap target links it.
add_library(lumatap_options INTERFACE)
add_library(lumatap::options ALIAS lumatap_options)

target_compile_features(lumatap_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(lumatap_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wimplicit-fallthrough -Wmissing-declarations
  # C sources are generated code (Wayland protocols); these two are C++'s only.
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>)
# GCC 12 reports overlapping copies inside std::string's operator+ once it is inlined
# (GCC bug 105651; the optimised Windows build meets it).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(lumatap_options INTERFACE -Wno-restrict)
endif()
if(LUMATAP_WERROR)
  target_compile_options(lumatap_options INTERFACE -Werror)
endif()

target_compile_definitions(lumatap_options INTERFACE
  QT_NO_KEYWORDS
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER
  QT_STRICT_ITERATORS)

# Windows 10 and later (as Qt 6), the wide-character API, and no min/max macros.
if(WIN32)
  target_compile_definitions(lumatap_options INTERFACE
    _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
endif()

if(LUMATAP_TEST_HOOKS)
  target_compile_definitions(lumatap_options INTERFACE LUMATAP_TEST_HOOKS=1)
endif()

if(LUMATAP_SANITIZE)
  target_compile_options(lumatap_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(lumatap_options INTERFACE -fsanitize=address,undefined)
endif()

# Every library is instrumented for coverage and checked; only the fuzz targets link the
# fuzzer's main.
if(LUMATAP_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMATAP_FUZZ needs clang (the fuzz preset sets it)")
  endif()
  target_compile_options(lumatap_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(lumatap_options INTERFACE -fsanitize=address,undefined)
endif()
