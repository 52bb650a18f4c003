# The framework: JUCE 8.0.6 with our few patches (scripts/fetch-juce.sh), or
# the tree KESTRANE_JUCE_DIR names.
set(KESTRANE_JUCE_DIR "" CACHE PATH "A JUCE 8 source tree to use instead of the one fetched by scripts/fetch-juce.sh")

# A tree that scripts/fetch-juce.sh made (it marks them) is asked for again at
# every configure, which is quick once it is there: when the framework patches
# in patches/juce change, the build moves to the tree patched with them.
if(NOT KESTRANE_JUCE_DIR OR EXISTS "${KESTRANE_JUCE_DIR}/.kestrane-verified")
    execute_process(
        COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-juce.sh"
        OUTPUT_VARIABLE fetched_juce
        RESULT_VARIABLE fetch_result
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT fetch_result EQUAL 0)
        message(FATAL_ERROR "Fetching JUCE failed; set KESTRANE_JUCE_DIR to a JUCE 8 checkout instead")
    endif()
    string(REGEX REPLACE ".*\n" "" fetched_juce "${fetched_juce}")
    set(KESTRANE_JUCE_DIR "${fetched_juce}" CACHE PATH "A JUCE 8 source tree to use instead of the one fetched by scripts/fetch-juce.sh" FORCE)
    file(GLOB juce_patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/patches/juce/*.patch")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${juce_patches})
endif()
message(STATUS "Using JUCE from ${KESTRANE_JUCE_DIR}")

# The framework builds its helper tool (juceaide) in a CMake build of its own,
# which refuses another source tree: when the tree has changed (other patches,
# or a checkout of its own), that build starts afresh.
set(juce_tools_cache "${CMAKE_BINARY_DIR}/JUCE/tools/CMakeCache.txt")
if(EXISTS "${juce_tools_cache}")
    file(STRINGS "${juce_tools_cache}" juce_tools_source REGEX "^CMAKE_HOME_DIRECTORY:INTERNAL=")
    string(REPLACE "CMAKE_HOME_DIRECTORY:INTERNAL=" "" juce_tools_source "${juce_tools_source}")
    if(NOT juce_tools_source STREQUAL KESTRANE_JUCE_DIR)
        message(STATUS "The JUCE tree changed: its tools are built again")
        file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/JUCE/tools")
    endif()
endif()

add_subdirectory("${KESTRANE_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)

# Debian's JUCE uses the system codecs instead of bundled copies. The shared
# code leaves the framework's FLAC and Vorbis readers out (KestraneSources.cmake),
# so the main build links none of them; the ARM64 test build still names them.
find_package(PkgConfig REQUIRED)
if(NOT WIN32)
    pkg_check_modules(KESTRANE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
else()
    # Debian packages no FLAC or Ogg Vorbis library for MinGW: the Windows
    # build (cmake/Windows.cmake) leaves those formats out, and links none.
    add_library(PkgConfig::KESTRANE_CODECS INTERFACE IMPORTED)
endif()
