# Installation and the Debian package.
#
# `cmake --install build [--prefix P]` installs, under the prefix only:
#   lib/vst3/Kestrane.vst3 and lib/lv2/Kestrane.lv2   where VST3 and LV2 hosts look
#   bin/kestrane (the Standalone app), bin/kestrane-render
#   the app's desktop entry, icons and AppStream metainfo, both manual pages,
#   and the README, licence and changelog in share/doc/kestrane.
# `cpack -G DEB` (from the build folder) packs the same tree under /usr.

set(CMAKE_INSTALL_DOCDIR "share/doc/kestrane" CACHE PATH "Documentation folder")
include(GNUInstallDirs)

# The names the app is known by on the desktop come from the plug-in's own identity.
get_target_property(KESTRANE_APP_ID Kestrane JUCE_BUNDLE_ID)
get_target_property(KESTRANE_PRODUCT Kestrane JUCE_PRODUCT_NAME)
get_target_property(KESTRANE_VENDOR Kestrane JUCE_COMPANY_NAME)

set(KESTRANE_PACKAGE_MAINTAINER "Ferrow Audio <maintainers@users.noreply.c-seed-c5514d68.example>"
    CACHE STRING "Maintainer field of the Debian package and its changelog")
set(KESTRANE_PACKAGE_HOMEPAGE "https://c-seed-c5514d68.example/ferrow-audio/kestrane"
    CACHE STRING "The project's home page: the Debian package's Homepage field and the AppStream metainfo's")

# The release in the changelog and the metainfo is dated by SOURCE_DATE_EPOCH
# if it is set, else by the last commit, else by the time of configuring.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git log -1 --format=%ct
        WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
        OUTPUT_VARIABLE last_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(last_commit_time MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} "${last_commit_time}")
    endif()
endif()
string(TIMESTAMP KESTRANE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KESTRANE_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)

#===============================================================================
# The Standalone app answers --help and --version itself, and is an app of our
# own around the framework's window, which says what audio device it opened
# (tools/standalone).
target_sources(Kestrane_Standalone PRIVATE
    tools/standalone/StandaloneMain.cpp
    tools/standalone/StandaloneApp.cpp
    tools/standalone/AudioDeviceWatch.cpp)
target_compile_definitions(Kestrane_Standalone PRIVATE
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
kestrane_add_warnings(Kestrane_Standalone)

# A sanitizer build's binaries only run inside an instrumented host: nothing of
# it is installed or packaged.
if(KESTRANE_SANITIZE)
    return()
endif()

#===============================================================================
# Files made at build time: the manual pages from the programs' own --help, the
# PNG icon from the SVG, the desktop entry, metainfo and changelog from templates.
find_program(HELP2MAN help2man REQUIRED)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)

set(packaging_dir "${CMAKE_CURRENT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${packaging_dir}")

# help2man names the page after the file it runs, so each program runs under
# its installed name: a link to it, or, in a cross build, a script that starts
# it in the emulator with that name as argv[0].
function(kestrane_manual_page command target description)
    set(page "${packaging_dir}/${command}.1")
    set(program "${packaging_dir}/${command}")

    if(CMAKE_CROSSCOMPILING_EMULATOR)
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
        file(GENERATE OUTPUT "${program}"
            CONTENT "#!/bin/sh\nexec ${emulator} -0 \"$0\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        set(make_program_command ${CMAKE_COMMAND} -E true)
    else()
        set(make_program_command ${CMAKE_COMMAND} -E create_symlink "$<TARGET_FILE:${target}>" "${program}")
    endif()

    add_custom_command(OUTPUT "${page}.gz"
        COMMAND ${make_program_command}
        COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --section 1
                --name "${description}" --output "${page}" "${program}"
        COMMAND "${GZIP}" -9nf "${page}"
        DEPENDS ${target}
        COMMENT "Writing the manual page of ${command}"
        VERBATIM)
    set(kestrane_manual_pages ${kestrane_manual_pages} "${page}.gz" PARENT_SCOPE)
endfunction()

kestrane_manual_page(kestrane Kestrane_Standalone "the Kestrane room effect, live through JACK or ALSA")
kestrane_manual_page(kestrane-render kestrane-render "run the Kestrane room effect over an audio file")

set(icon_svg "${CMAKE_CURRENT_SOURCE_DIR}/packaging/kestrane.svg")
set(icon_png "${packaging_dir}/${KESTRANE_APP_ID}.png")
add_custom_command(OUTPUT "${icon_png}"
    COMMAND "${RSVG_CONVERT}" --width 256 --height 256 --output "${icon_png}" "${icon_svg}"
    DEPENDS "${icon_svg}"
    COMMENT "Drawing the 256 px icon"
    VERBATIM)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRANE_PACKAGE_MAINTAINER}")
configure_file(packaging/kestrane.desktop.in "${packaging_dir}/${KESTRANE_APP_ID}.desktop" @ONLY)
configure_file(packaging/kestrane.metainfo.xml.in "${packaging_dir}/${KESTRANE_APP_ID}.metainfo.xml" @ONLY)
configure_file(packaging/changelog.in "${packaging_dir}/changelog" @ONLY)
add_custom_command(OUTPUT "${packaging_dir}/changelog.gz"
    COMMAND "${GZIP}" -9nkf "${packaging_dir}/changelog"
    DEPENDS "${packaging_dir}/changelog"
    VERBATIM)

add_custom_target(KestranePackagingFiles ALL DEPENDS ${kestrane_manual_pages} "${icon_png}" "${packaging_dir}/changelog.gz")

#===============================================================================
# Install rules. The plug-in folders are where hosts look on every Linux
# distribution (lib, never a multiarch lib folder).
# Modes are set here, not taken from the build folder, so that no umask shows
# in the installed tree; hosts only read the modules, which need no x bit.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(bundle_permissions FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
                       DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
get_target_property(vst3_bundle Kestrane_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
install(DIRECTORY "${vst3_bundle}" DESTINATION lib/vst3 ${bundle_permissions})
install(DIRECTORY "$<TARGET_FILE_DIR:Kestrane_LV2>" DESTINATION lib/lv2 ${bundle_permissions})
install(PROGRAMS "$<TARGET_FILE:Kestrane_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME kestrane)
install(TARGETS kestrane-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

install(FILES "${packaging_dir}/${KESTRANE_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${packaging_dir}/${KESTRANE_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${icon_png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps")
install(FILES "${icon_svg}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" RENAME "${KESTRANE_APP_ID}.svg")
install(FILES ${kestrane_manual_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES README.md packaging/copyright "${packaging_dir}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES packaging/lintian-overrides DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME kestrane)

# `--strip` (and CPack) strips only what install(TARGETS) installs, and keeps
# the compiler's .comment notes; every binary is stripped here the same way.
install(CODE "set(kestrane_strip \"${CMAKE_STRIP}\")")
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
        file(GLOB_RECURSE modules "${root}/lib/vst3/Kestrane.vst3/*.so" "${root}/lib/lv2/Kestrane.lv2/*.so")
        foreach(binary IN LISTS modules ITEMS "${root}/bin/kestrane" "${root}/bin/kestrane-render")
            execute_process(COMMAND "${kestrane_strip}" --strip-unneeded --remove-section=.comment
                                    --remove-section=.note "${binary}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]])

#===============================================================================
# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh).
set(CPACK_PACKAGE_NAME kestrane)
set(CPACK_PACKAGE_VENDOR "${KESTRANE_VENDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small room effect: VST3 and LV2 plug-ins, app and file renderer")
set(CPACK_PACKAGE_DESCRIPTION [[
Kestrane adds a small room to a mono or stereo signal: up to sixteen damped
early reflections per channel, diffused by four allpass stages and darkened
by a tone filter, mixed with the dry signal. Five parameters shape it (Size,
Amount, Density, Tone, Output Gain); five factory programs (Air, Booth, Snap,
Hall, Plate) give starting points. Latency is zero.

This package contains:
 * the VST3 plug-in, for any VST3 host (recommended where a host offers both);
 * the LV2 plug-in, with the five programs as LV2 presets;
 * kestrane, the effect as an app of its own, live through JACK or ALSA;
 * kestrane-render, which runs the effect over audio files (WAV, AIFF, FLAC,
   Ogg Vorbis, Opus, MP3, CAF, W64, RF64) through libsndfile.
]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Depends are computed when CPack packs (cmake/PackagingDepends.cmake),
# from the binaries, by dpkg-shlibdeps; the framework opens these at run time
# (dlopen), so dpkg-shlibdeps cannot see them: the windowing libraries the
# editor and the app cannot start without. The optional X extensions it uses
# when they are there, and JACK for the app, are only recommended or suggested.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(kestrane_run_time_depends libx11-6 libxext6)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxrandr2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KESTRANE_PACKAGE_HOMEPAGE}")

# A cross build's package is for the architecture it builds for, and
# dpkg-shlibdeps reads that architecture's libraries and objdump when told it
# through DEB_HOST_ARCH.
set(cross_architecture_line "")
if(CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg-architecture -t "${CMAKE_LIBRARY_ARCHITECTURE}" -q DEB_HOST_ARCH
        OUTPUT_VARIABLE debian_architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${debian_architecture}")
    set(cross_architecture_line "set(ENV{DEB_HOST_ARCH} ${debian_architecture})")
endif()
set(CPACK_PROJECT_CONFIG_FILE "${packaging_dir}/cpack-depends.cmake")
file(GENERATE OUTPUT "${CPACK_PROJECT_CONFIG_FILE}" CONTENT "${cross_architecture_line}
set(kestrane_binaries \"$<TARGET_FILE:Kestrane_VST3>\" \"$<TARGET_FILE:Kestrane_LV2>\" \"$<TARGET_FILE:Kestrane_Standalone>\" \"$<TARGET_FILE:kestrane-render>\")
set(kestrane_run_time_depends ${kestrane_run_time_depends})
include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/PackagingDepends.cmake\")
")

include(CPack)

if(KESTRANE_BUILD_TESTS)
    include(cmake/PackagingTests.cmake)
endif()
