# LLVM's linker where it is installed: it links the viewer about four times faster than GNU ld,
# and `make test` links every program in five build trees.
option(QUELMIR_LLD "Link with lld when it is installed" ON)
find_program(QUELMIR_LLD_PROGRAM ld.lld)
if(QUELMIR_LLD AND QUELMIR_LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()
