# The shared code (the library the plug-in's formats, the tools, the tests and
# the benchmarks link), as the main build and the ARM64 build of the sound's
# tests (tests/arm64) both make it. Its sources, relative to the repository's
# root: the sound (the processor, its state and the engine), which every build
# compiles, and the editor, which only the main build does.
set(kestrane_sound_sources
    Source/core/Parameters.cpp
    Source/core/TypedText.cpp
    Source/core/ParameterState.cpp
    Source/core/Programs.cpp
    Source/core/SavedState.cpp
    Source/core/SessionState.cpp
    Source/core/XmlNestingScan.cpp
    Source/core/PluginProcessor.cpp
    Source/dsp/LaneSets.cpp
    Source/dsp/SizeFade.cpp
    Source/dsp/ToneGlide.cpp
    Source/core/InputLevelMeter.cpp
    Source/dsp/EarlyReflectionEngine.cpp)

set(kestrane_editor_sources
    Source/editor/PluginEditor.cpp
    Source/editor/KestraneLookAndFeel.cpp
    Source/editor/RoomPicture.cpp
    Source/editor/ProgramSelector.cpp
    Source/editor/FrameLimiter.cpp
    Source/editor/Knob.cpp)

# The rule for the sound's arithmetic: the compiler never fuses multiplies and
# adds (GCC does on aarch64 unless told not to), so the output does not depend
# on which instructions the optimiser picks. SCOPE as in target_compile_options.
function(kestrane_keep_float_arithmetic_exact target scope)
    target_compile_options(${target} ${scope} -ffp-contract=off)
endfunction()

# What every build gives the shared code: our include folder, the framework
# features it never uses, and the rule above, for whatever links it too.
function(kestrane_configure_shared_code target)
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/Source")
    target_compile_definitions(${target} PUBLIC JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0)
    kestrane_keep_float_arithmetic_exact(${target} PUBLIC)
endfunction()

# Eight- and sixteen-wide tap lanes for processors that have AVX2 or AVX-512,
# picked at run time (Source/dsp/LaneSets.cpp): only these files are built for
# those instruction sets, so the plug-in still runs on every x86-64 processor.
function(kestrane_add_wide_lanes target)
    if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
        return()
    endif()

    set(avx2 "${PROJECT_SOURCE_DIR}/Source/dsp/TapLanesAvx2.cpp")
    set(avx512 "${PROJECT_SOURCE_DIR}/Source/dsp/TapLanesAvx512.cpp")
    target_sources(${target} PRIVATE "${avx2}" "${avx512}")
    set_source_files_properties("${avx2}" TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -mavx2)
    set_source_files_properties("${avx512}" TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -mavx512f)
endfunction()
