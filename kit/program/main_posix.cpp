// The programs' entry on a POSIX host: a terminal on standard output is drawn on, a
// terminal on standard input is read key by key; otherwise the run is headless or piped.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "charset.hpp"
#include "console.hpp"
#include "os_file.hpp"
#include "program.hpp"
#include "term_posix.hpp"
#include "terminal_backend.hpp"
#include "terminal_keys.hpp"

namespace kit {
namespace {

// Puts the keyboard mode and the signal handlers back on every way out of main.
struct TerminalRestore {
  ~TerminalRestore() {
    term::leave_raw();
    term::remove_handlers();
  }
};

}  // namespace

int main(int argc, char** argv, void (*body)()) {
  // First of all: a closed 0, 1 or 2 would be taken by the next open (the wake pipe, a
  // file of the run), and what was meant for standard output would go there.
  os::open_missing_standard_descriptors();
  std::setlocale(LC_CTYPE, "");
  // The locale's charset, for the screen, the keys, the arguments and the file names.
  static const Charset host(term::locale_codeset());
  set_host_charset(&host);
  RunSetup setup;
  setup.args = command_words(argc, argv);
  setup.program = program_name_of(argc > 0 ? argv[0] : nullptr);
  const char* nd = std::getenv("KIT_NO_DELAY");
  setup.no_delay = nd && std::strcmp(nd, "1") == 0;
  if (const char* dump = std::getenv("KIT_SCREEN_DUMP")) setup.screen_dump_path = dump;
  setup.unattended = !term::is_terminal(1) && !term::is_terminal(2);

  TerminalRestore restore;
  term::install_handlers();

  // On the heap, and only for a terminal: an empty optional of it is zeroed whole (its
  // buffer for standard error is 20 KiB), which a headless start does not need.
  std::unique_ptr<TerminalBackend> terminal;
  std::optional<HeadlessBackend> headless;
  if (term::is_terminal(1)) {
    terminal = std::make_unique<TerminalBackend>(1, host);
    setup.backend = terminal.get();
  } else {
    setup.backend = &headless.emplace();
  }

  std::optional<TerminalKeys> keyboard;
  std::optional<StreamKeys> piped;
  if (term::is_terminal(0) && term::enter_raw(0)) {
    keyboard.emplace(0, host);
    Backend* backend = setup.backend;
    // A resize or a resume while waiting for a key redraws at once.
    keyboard->on_wake([backend] { backend->flush(console().screen); });
    setup.keys = &*keyboard;
  } else {
    setup.keys = &piped.emplace(0);
  }
  int status = run(setup, body);
  // The terminal as it was found first, then what was held for standard error.
  term::leave_raw();
  term::remove_handlers();
  if (terminal) terminal->write_held();
  return status;
}

}  // namespace kit
