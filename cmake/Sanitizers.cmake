# The sanitizer builds (KESTRANE_SANITIZE, clang only; scripts/test-sanitized.sh
# makes them). They instrument JUCE too, so the flags go on every target.
set(KESTRANE_SANITIZE "" CACHE STRING "Sanitizer build of everything: 'address' (address + undefined behaviour, with the libFuzzer target), 'thread' or 'realtime' (clang 22); clang only")

# A cross build's modules are for another machine: never into this one's
# ~/.vst3 and ~/.lv2, where they would take the place of this machine's.
if(CMAKE_CROSSCOMPILING)
    set(kestrane_install_plugin FALSE)
else()
    set(kestrane_install_plugin TRUE)
endif()
set(KESTRANE_SHARED_CODE_HOSTS_PLUGINS FALSE)

if(KESTRANE_SANITIZE STREQUAL "address")
    # The ignore list goes by its older option name, whose file ccache hashes,
    # and by a path relative to the build folder, so that every clone's build
    # shares the cache.
    file(RELATIVE_PATH ub_ignorelist "${CMAKE_BINARY_DIR}" "${PROJECT_SOURCE_DIR}/tests/sanitizers/undefined-behaviour-ignorelist.txt")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
                        -fsanitize=fuzzer-no-link "-fsanitize-blacklist=${ub_ignorelist}")
    add_link_options(-fsanitize=address,undefined)
elseif(KESTRANE_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(KESTRANE_SANITIZE STREQUAL "realtime")
    # clang 22 checks unused template members that JUCE 8.0.6 leaves unfinished;
    # delayed parsing checks them only when they are used, as older compilers did.
    # clang 22 still honours it in C++20 but warns that it is deprecated there.
    # No sibling calls: a function that ends by calling another keeps its frame,
    # so the suppressions' frames are on every stack they belong to.
    add_compile_options(-fsanitize=realtime -fno-omit-frame-pointer -fno-optimize-sibling-calls
                        -fdelayed-template-parsing -Wno-delayed-template-parsing-in-cxx20)
    add_link_options(-fsanitize=realtime)
elseif(KESTRANE_SANITIZE)
    message(FATAL_ERROR "KESTRANE_SANITIZE must be empty, 'address', 'thread' or 'realtime'")
endif()

if(KESTRANE_SANITIZE)
    # An instrumented module only loads into an instrumented host: never install it.
    set(kestrane_install_plugin FALSE)

    # With no module to ship, the host-level test program shares the plug-in's
    # framework instead of compiling its own, built once with what that
    # program needs (kestrane_sanitize_plugin below). The regular build keeps
    # the module exactly as it ships, and gives the test program a framework
    # of its own.
    set(KESTRANE_SHARED_CODE_HOSTS_PLUGINS TRUE)

    # These builds exist to run the tests under the sanitizers: line tables
    # are all a report's stack trace needs (file and line of every frame), and the framework compiles in
    # three quarters of the time of full debug information (juce_gui_basics
    # under ThreadSanitizer: 75 s against 100 s). They also optimise lightly,
    # as the sanitizers' documentation suggests, which cuts the compile time
    # again (58 s). The realtime build keeps full debug information: its
    # suppressions name the framework's lock functions, which line tables
    # leave unnamed where they are inlined.
    if(NOT KESTRANE_SANITIZE STREQUAL "realtime")
        add_compile_options(-gline-tables-only)
    endif()
    add_compile_options(-O1)
endif()

# What a sanitizer build changes on the plug-in's targets, once they exist.
function(kestrane_sanitize_plugin plugin)
    if(NOT KESTRANE_SANITIZE)
        return()
    endif()

    # The sanitizer runtime lives in the host program, so the module's
    # references to it resolve when the host loads it, not at link time.
    foreach(module_target ${plugin}_VST3 ${plugin}_LV2)
        get_target_property(module_link_options ${module_target} LINK_OPTIONS)
        list(REMOVE_ITEM module_link_options "-Wl,--no-undefined")
        set_target_properties(${module_target} PROPERTIES LINK_OPTIONS "${module_link_options}")
    endforeach()

    # The shared code carries the framework's VST3 and LV2 hosting and the
    # message loop run by hand, for the host-level test program (nothing in the
    # plug-in uses either).
    target_compile_definitions(${plugin} PUBLIC JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_MODAL_LOOPS_PERMITTED=1)

    # The framework's LV2 hosting calls a plug-in's entry points and its bundled
    # serd/sord callbacks through function-pointer types that differ from the
    # definitions by a const or a void*; the undefined-behaviour checks stop at
    # that. Those two framework units are test-host code here, never the plug-in's.
    if(KESTRANE_SANITIZE STREQUAL "address")
        set_source_files_properties(
            "${KESTRANE_JUCE_DIR}/modules/juce_audio_processors/juce_audio_processors.cpp"
            "${KESTRANE_JUCE_DIR}/modules/juce_audio_processors/juce_audio_processors_lv2_libs.cpp"
            TARGET_DIRECTORY ${plugin}
            PROPERTIES COMPILE_OPTIONS -fno-sanitize=function)
    endif()
endfunction()
