/*
 * Hands the command line to run(), with no page scripts.
 */
#include "run.hpp"

int main(int argc, char** argv) {
  quelmir::app::run(argc, argv);
}
