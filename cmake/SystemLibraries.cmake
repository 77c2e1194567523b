# Debian's JUCE is de-bundled: the codecs, curl and zlib come from the system.
pkg_check_modules(DIVOVA_SYS REQUIRED IMPORTED_TARGET
    libcurl flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib alsa freetype2 fontconfig)
add_library(divova::system_media INTERFACE IMPORTED)
target_link_libraries(divova::system_media INTERFACE PkgConfig::DIVOVA_SYS)

if(NOT APPLE)
    pkg_check_modules(DIVOVA_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
    add_library(divova::system_secret INTERFACE IMPORTED)
    target_link_libraries(divova::system_secret INTERFACE PkgConfig::DIVOVA_SECRET)
else()
    add_library(divova::system_secret INTERFACE IMPORTED)
    target_link_libraries(divova::system_secret INTERFACE "-framework Security")
endif()

# MP3 previews are decoded by libmpg123 everywhere but macOS (where the system decodes them).
if(NOT APPLE)
    pkg_check_modules(DIVOVA_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
    add_library(divova::mpg123 INTERFACE IMPORTED)
    target_link_libraries(divova::mpg123 INTERFACE PkgConfig::DIVOVA_MPG123)
endif()

# Keys the plug-in's window hands on to the host's window (X11).
if(NOT APPLE)
    pkg_check_modules(DIVOVA_X11 REQUIRED IMPORTED_TARGET x11)
    add_library(divova::x11 INTERFACE IMPORTED)
    target_link_libraries(divova::x11 INTERFACE PkgConfig::DIVOVA_X11)
endif()

# Search folding (case, accents, every script) with ICU, the same in every locale; macOS folds
# with its own table.
if(NOT APPLE)
    pkg_check_modules(DIVOVA_ICU REQUIRED IMPORTED_TARGET icu-uc)
    add_library(divova::icu INTERFACE IMPORTED)
    target_link_libraries(divova::icu INTERFACE PkgConfig::DIVOVA_ICU)
else()
    add_library(divova::icu INTERFACE IMPORTED)
endif()

# Tempo and key matching: Rubber Band (GPL).
pkg_check_modules(DIVOVA_RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
add_library(divova::rubberband INTERFACE IMPORTED)
target_link_libraries(divova::rubberband INTERFACE PkgConfig::DIVOVA_RUBBERBAND)

# The previews' loudness (EBU R128): libebur128 (MIT).
pkg_check_modules(DIVOVA_EBUR128 REQUIRED IMPORTED_TARGET libebur128)
add_library(divova::ebur128 INTERFACE IMPORTED)
target_link_libraries(divova::ebur128 INTERFACE PkgConfig::DIVOVA_EBUR128)

# Debian's cpp-httplib is a compiled library (the stand-in service and the tests' servers).
pkg_check_modules(DIVOVA_HTTPLIB IMPORTED_TARGET cpp-httplib)
if(DIVOVA_HTTPLIB_FOUND)
    add_library(divova::httplib INTERFACE IMPORTED)
    target_link_libraries(divova::httplib INTERFACE PkgConfig::DIVOVA_HTTPLIB)
endif()
