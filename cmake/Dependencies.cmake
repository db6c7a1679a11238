find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CLI11 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# Standalone Asio is header-only and ships no CMake package.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(quelmir_asio INTERFACE)
target_include_directories(quelmir_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(quelmir_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(quelmir_asio INTERFACE Threads::Threads)
add_library(quelmir::asio ALIAS quelmir_asio)

include(GoogleTest)
