# What the Windows build (cross-compiled with cmake/x86_64-w64-mingw32.cmake,
# packed by `scripts/package.sh --windows`) does otherwise than the Linux one.
# It makes the VST3 and the Standalone app; the tools, the tests, the
# benchmarks and the Debian package stay with the Linux build.

# Debian packages no FLAC, Ogg Vorbis, PNG or JPEG library for MinGW. The
# plug-in and the app read no audio file and decode no image, so those formats
# are left out: a format left out says it cannot read (our framework patch).
# The Windows Media reader would need the Windows SDK's wmsdk headers.
target_compile_definitions(Kestrane PUBLIC
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_USE_PNG=0
    JUCE_USE_JPEG=0)

# Windows' windows draw with the framework's software renderer, as the Linux
# ones do: the same drawing code, and what the tests see under Wine (whose
# DirectComposition cannot present Direct2D's windows) is what users see.
target_compile_definitions(Kestrane PUBLIC JUCE_WINDOWS_SOFTWARE_RENDERER_BY_DEFAULT=1)

# GCC reads none of the framework's #pragma comment (lib, ...): the Win32
# libraries it links to are listed here, zlib among them (Debian's MinGW
# zlib, from scripts/fetch-mingw-w64.sh). All are linked statically
# (the toolchain file) or are Windows' own DLLs.
set(KESTRANE_WIN32_LIBRARIES
    z
    d2d1 dwrite dxgi d3d11 dcomp dxguid dwmapi
    user32 gdi32 kernel32 advapi32 shell32 shlwapi ole32 oleaut32 uuid comdlg32 comctl32
    imm32 version winmm ws2_32 wininet dbghelp setupapi uiautomationcore sapi ksuser)
target_link_libraries(Kestrane PUBLIC ${KESTRANE_WIN32_LIBRARIES})

# The framework's VST3 helper (which writes moduleinfo.json, run under wine64
# through the toolchain's emulator) has a wide-character main.
if(TARGET juce_vst3_helper)
    target_link_options(juce_vst3_helper PRIVATE -municode)
    target_link_libraries(juce_vst3_helper PRIVATE ${KESTRANE_WIN32_LIBRARIES})
endif()
