# JUCE 8 from Debian's source package, unpacked by scripts/fetch-juce.sh into .deps/juce.

set(VORTREL_JUCE_DIR "${PROJECT_SOURCE_DIR}/.deps/juce" CACHE PATH "JUCE source tree")
if(NOT EXISTS "${VORTREL_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE not found in ${VORTREL_JUCE_DIR}: run ./vortrel setup first")
endif()

add_subdirectory("${VORTREL_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

# Debian's JUCE uses the system's FLAC and Ogg Vorbis in place of the copies it strips.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORTREL_AUDIO_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
