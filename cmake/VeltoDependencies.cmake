# Every third-party dependency is found once here, so subsystem CMake files only link targets.
find_package(Qt6 6.4 REQUIRED COMPONENTS
  Core Gui Widgets Network Concurrent PrintSupport Qml WebEngineCore WebEngineWidgets WebChannel Pdf DBus Svg Test)
find_package(Qt6Keychain REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
# The name the loader knows libheif by (its soname, "libheif.so.1"): the program opens it when it
# first reads a HEIF image instead of linking it.
find_library(HEIF_LIBRARY_FILE NAMES heif HINTS ${HEIF_LIBRARY_DIRS} REQUIRED)
file(REAL_PATH "${HEIF_LIBRARY_FILE}" heif_library_real)
get_filename_component(heif_library_name "${heif_library_real}" NAME)
string(REGEX REPLACE "^(lib[^.]+\\.so\\.[0-9]+).*$" "\\1" HEIF_SONAME "${heif_library_name}")
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(MD4C_HTML IMPORTED_TARGET md4c-html)
pkg_check_modules(ENCHANT REQUIRED IMPORTED_TARGET enchant-2)

if(VELTO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
