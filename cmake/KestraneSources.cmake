# The shared code's sources, relative to the repository's root, read by the
# main build and by the ARM64 build of the sound's tests (tests/arm64): the
# sound (the processor, its state and the engine), which every build compiles,
# and the editor, which only the main build does.
set(kestrane_sound_sources
    Source/core/Parameters.cpp
    Source/core/ParameterState.cpp
    Source/core/Presets.cpp
    Source/core/SavedState.cpp
    Source/core/SessionState.cpp
    Source/core/XmlNestingScan.cpp
    Source/core/PluginProcessor.cpp
    Source/dsp/TapTable.cpp
    Source/dsp/LaneSets.cpp
    Source/dsp/ToneTangent.cpp
    Source/dsp/SizeFade.cpp
    Source/dsp/InputLevelMeter.cpp
    Source/dsp/EarlyReflectionEngine.cpp)

set(kestrane_editor_sources
    Source/editor/PluginEditor.cpp
    Source/editor/KestraneLookAndFeel.cpp
    Source/editor/TapVisualizer.cpp
    Source/editor/ProgramSelector.cpp
    Source/editor/FrameLimiter.cpp
    Source/editor/KnobSlider.cpp)
