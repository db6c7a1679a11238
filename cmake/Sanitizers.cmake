# One sanitizer flavour per build tree; `make test` builds one tree of each.
add_compile_options(-Wall -Wextra -Wpedantic)
# libstdc++ 12's std::stable_sort calls its own deprecated get_temporary_buffer, and Clang reports
# that against the caller; libstdc++ 13 mended it. GCC keeps the warning on for our own code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("#include <version>
#if defined(__GLIBCXX__) && _GLIBCXX_RELEASE < 13
int main() {}
#endif" QUELMIR_LIBSTDCXX_BEFORE_13)
  if(QUELMIR_LIBSTDCXX_BEFORE_13)
    add_compile_options(-Wno-deprecated-declarations)
  endif()
endif()
# The sanitizer builds compile at -O1, as the sanitizers' own documentation suggests: their checks
# are the same, and the build takes markedly less time than at -O2.
if(NOT QUELMIR_SANITIZE STREQUAL "")
  add_compile_options(-O1)
endif()
if(QUELMIR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QUELMIR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QUELMIR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUELMIR_SANITIZE must be empty, 'address' or 'thread'")
endif()
