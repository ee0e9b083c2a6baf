/*
 * Runs kolvert::body through kit::main, whose result becomes the exit status.
 */
#include "kolvert.hpp"

int main(int argc, char** argv) {
  return kit::main(argc, argv, kolvert::body);
}
