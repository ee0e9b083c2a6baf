// The programs' entry on a POSIX host.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "program.hpp"

namespace kit {

// The setup only points to backend and keys, so both must live until run returns. KIT_NO_DELAY
// counts only when it is exactly "1"; "0" or "yes" changes nothing.
int main(int argc, char** argv, void (*body)()) {
  RunSetup setup;
  setup.args = command_words(argc, argv);
  const char* nd = std::getenv("KIT_NO_DELAY");
  setup.no_delay = nd && std::strcmp(nd, "1") == 0;
  if (const char* dump = std::getenv("KIT_SCREEN_DUMP")) setup.screen_dump_path = dump;
  HeadlessBackend backend;
  StreamKeys keys(0);
  setup.backend = &backend;
  setup.keys = &keys;
  return run(setup, body);
}

}  // namespace kit
