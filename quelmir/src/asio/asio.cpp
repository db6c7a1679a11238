// Asio's own functions, compiled once for every target instead of in each file that includes Asio
// (the build defines ASIO_SEPARATE_COMPILATION for all of them).
#include <asio/impl/src.hpp>
