# ccache, through a launcher that takes paths relative to the source tree, so
# that every clone and build folder of the project shares one cache. Read by
# the main build and by the ARM64 build.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${PROJECT_SOURCE_DIR}/scripts/ccache-launcher")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${PROJECT_SOURCE_DIR}/scripts/ccache-launcher")
endif()
