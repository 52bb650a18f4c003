# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compiler
# (g++-mingw-w64-x86-64-posix), on the Windows headers and import libraries of
# MinGW-w64 12 from Debian 13 (scripts/fetch-mingw-w64.sh): Debian 12's own
# lack some the framework includes. The programs built here run under wine64,
# which is how the framework's VST3 helper writes moduleinfo.json.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/run-wine.sh)

# The newer runtime, asked for once and then remembered (the toolchain file is
# read again for every check the configure compiles).
if(NOT KESTRANE_MINGW_W64_DIR)
    execute_process(
        COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-mingw-w64.sh"
        OUTPUT_VARIABLE fetched
        RESULT_VARIABLE fetch_result
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT fetch_result EQUAL 0)
        message(FATAL_ERROR "Fetching the MinGW-w64 headers failed")
    endif()
    string(REGEX REPLACE ".*\n" "" fetched "${fetched}")
    set(KESTRANE_MINGW_W64_DIR "${fetched}/usr/x86_64-w64-mingw32")
endif()
set(ENV{KESTRANE_MINGW_W64_DIR} "${KESTRANE_MINGW_W64_DIR}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTRANE_MINGW_W64_DIR)

# The compiler's own headers (its C++ library and intrinsics) stay, and the
# Windows headers after them are the newer runtime's, in place of Debian 12's:
# never a mix of the two.
execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
    OUTPUT_VARIABLE gcc_include
    OUTPUT_STRIP_TRAILING_WHITESPACE)
set(kestrane_c_includes "${gcc_include}" "${gcc_include}-fixed" "${KESTRANE_MINGW_W64_DIR}/include")
set(kestrane_cxx_includes "${gcc_include}/c++" "${gcc_include}/c++/x86_64-w64-mingw32" "${gcc_include}/c++/backward"
    ${kestrane_c_includes})
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${kestrane_c_includes})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${kestrane_cxx_includes})
set(CMAKE_C_FLAGS_INIT "-nostdinc")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc")

# Its start-up objects and libraries too; everything linked in statically, so
# that the programs and the plug-in need no DLL beside them.
set(kestrane_link "-B${KESTRANE_MINGW_W64_DIR}/lib/ -L${KESTRANE_MINGW_W64_DIR}/lib -static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${kestrane_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${kestrane_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${kestrane_link}")

set(CMAKE_FIND_ROOT_PATH "${KESTRANE_MINGW_W64_DIR}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
