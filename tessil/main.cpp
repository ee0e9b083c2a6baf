/*
 * Hands the command line and tessil::run to the kit's main and returns its result.
 */
#include "tessil.hpp"

int main(int argc, char** argv) {
  return kit::main(argc, argv, tessil::run);
}
