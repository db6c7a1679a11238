find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CLI11 REQUIRED)
if(QUELMIR_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
endif()

# Standalone Asio ships no CMake package. Its non-template functions are compiled once, in the
# library's one source, rather than again in every file that includes Asio.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(quelmir_asio STATIC ${PROJECT_SOURCE_DIR}/quelmir/src/asio/asio.cpp)
target_include_directories(quelmir_asio SYSTEM PUBLIC ${ASIO_INCLUDE_DIR})
target_compile_definitions(quelmir_asio PUBLIC ASIO_SEPARATE_COMPILATION)
# Asio picks aligned_alloc or operator new by a libstdc++ macro that is defined only once a
# standard header has been included, so translation units that include Asio first disagree
# with the others (ASan reports an alloc-dealloc mismatch across them). One choice for all.
target_compile_definitions(quelmir_asio PUBLIC ASIO_STANDALONE ASIO_NO_DEPRECATED
  ASIO_DISABLE_STD_ALIGNED_ALLOC)
# Asio 1.22 recognises Clang's coroutines by a macro that Clang no longer defines in C++20 mode;
# without this the Clang build has no asio::awaitable.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(quelmir_asio PUBLIC ASIO_HAS_CO_AWAIT)
endif()
target_link_libraries(quelmir_asio PUBLIC Threads::Threads)
add_library(quelmir::asio ALIAS quelmir_asio)

include(GoogleTest)
