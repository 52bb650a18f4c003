# How every target we compile gets the plug-in's shared code and our warning
# set, in one place.

option(KESTRANE_WARNINGS_AS_ERRORS "Fail the build on a warning in the project's own code (CI turns this on)" OFF)

set(KESTRANE_WARNINGS -Wall -Wextra -Wshadow -Wfloat-conversion)
if(KESTRANE_WARNINGS_AS_ERRORS)
    list(APPEND KESTRANE_WARNINGS -Werror)

    # Debian 12's C++ library calls its own std::get_temporary_buffer, which
    # clang 20 and later flag as deprecated wherever a stable sort is
    # instantiated (our code does, through the framework's arrays): shown, not fatal.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 20)
        list(APPEND KESTRANE_WARNINGS -Wno-error=deprecated-declarations)
    endif()
endif()

# The parameter table and the programs name their fields, in declaration order:
# GCC refuses them out of order, clang only warns unless told.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND KESTRANE_WARNINGS -Werror=reorder-init-list)
endif()

# Our warning set on the target's own sources. Targets made by the framework's
# helpers also compile framework sources, which keep the framework's defaults.
function(kestrane_add_warnings target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)

    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
            continue()
        endif()

        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE in_project)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE generated)

        if(in_project AND NOT generated AND path MATCHES "\\.(cpp|c)$")
            set_property(SOURCE "${path}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${KESTRANE_WARNINGS})
        endif()
    endforeach()
endfunction()

# A target of ours built on the plug-in's shared code: its include folders,
# definitions (the framework's configuration) and library, and our warnings.
# PUBLIC passes the shared code on to whatever links the target.
function(kestrane_use_shared_code target)
    set(scope PRIVATE)
    if("PUBLIC" IN_LIST ARGN)
        set(scope PUBLIC)
    endif()

    target_include_directories(${target} ${scope} $<TARGET_PROPERTY:Kestrane,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} ${scope} $<TARGET_PROPERTY:Kestrane,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} ${scope} Kestrane)
    kestrane_add_warnings(${target})
endfunction()

# What the shipped binaries link, so that they load on every current Linux
# distribution: only libraries whose names have not changed in years (the C
# and C++ runtimes, X11, fontconfig, freetype, ALSA, zlib; libsndfile and soxr
# for the renderer). tests/packaging/check-needed-libraries.sh holds the list.
#
# The framework's graphics module reads PNG and JPEG images through libpng
# and libjpeg, whose names differ between distributions and releases: both
# are linked in, built from Debian's sources as position-independent static
# archives (scripts/fetch-image-codecs.sh). Their symbols stay inside each
# binary (--exclude-libs), so a plug-in never meets a host's own copy of either.
if(TARGET pkgconfig_JUCE_IMG_LINUX_DEPS)
    if(CMAKE_LIBRARY_ARCHITECTURE)
        execute_process(COMMAND dpkg-architecture -t "${CMAKE_LIBRARY_ARCHITECTURE}" -q DEB_HOST_ARCH
            OUTPUT_VARIABLE codecs_architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    else()
        execute_process(COMMAND dpkg --print-architecture
            OUTPUT_VARIABLE codecs_architecture OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    execute_process(
        COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-image-codecs.sh" "${codecs_architecture}" "${CMAKE_TOOLCHAIN_FILE}"
        OUTPUT_VARIABLE codecs_prefix
        RESULT_VARIABLE codecs_result
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT codecs_result EQUAL 0)
        message(FATAL_ERROR "Building the static libpng and libjpeg failed (scripts/fetch-image-codecs.sh)")
    endif()
    string(REGEX REPLACE ".*\n" "" codecs_prefix "${codecs_prefix}")
    message(STATUS "Linking libpng and libjpeg from ${codecs_prefix}")
    set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${codecs_prefix}/include"
        INTERFACE_LINK_LIBRARIES "${codecs_prefix}/lib/libpng16.a;${codecs_prefix}/lib/libjpeg.a;z;m"
        INTERFACE_LINK_OPTIONS "LINKER:--exclude-libs,libpng16.a:libjpeg.a")
endif()
