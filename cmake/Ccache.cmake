# Compiles go through ccache when it is installed: `make test` builds the same sources five ways,
# and a fresh clone on a machine that built them before reuses the objects. Paths are hashed
# relative to the checkout, so clones in other folders share the cache.
option(QUELMIR_CCACHE "Compile through ccache when it is installed" ON)
find_program(QUELMIR_CCACHE_PROGRAM ccache)
if(QUELMIR_CCACHE AND QUELMIR_CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=20G
      ${QUELMIR_CCACHE_PROGRAM})
endif()
