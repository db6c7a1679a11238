# Test programs are compiled for a short build, not for speed: the code under test keeps its
# build's optimisation in the libraries it comes from, and what a test file adds is driving and
# checking. -Og halves the heaviest test files' compile time against -O2.
macro(quelmir_test_directory)
  add_compile_options(-Og)
endmacro()

# Registers a test program whose tests are about concurrency: they also run under ThreadSanitizer,
# whose build compiles only these programs (the target quelmir_concurrency_tests).
add_custom_target(quelmir_concurrency_tests)
function(quelmir_discover_concurrency_tests target)
  gtest_discover_tests(${target} PROPERTIES LABELS tsan ${ARGN})
  add_dependencies(quelmir_concurrency_tests ${target})
endfunction()
