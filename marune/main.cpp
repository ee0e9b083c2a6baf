/*
 * Passes the command line and the program's body to kit::main, whose result becomes the exit
 * status.
 */
#include "marune.hpp"

int main(int argc, char** argv) {
  return kit::main(argc, argv, marune::run);
}
