/*
 * Runs a program body against a Console that exists only for that run, and turns the way it ends
 * into an exit status. run publishes the console and the arguments through globals, which
 * PARAMSTR, PARAMCOUNT and STDERR_LINE read while the body executes. A ProgramEnd exception
 * unwinds to run, which shows any run-time message, then flushes and finishes the backend.
 */
#include "program.hpp"

#include <cstdio>
#include <cstring>

#include "break.hpp"
#include "console.hpp"
#include "cp865.hpp"
#include "stop.hpp"

namespace kit {
namespace {
const std::vector<std::string>* g_args = nullptr;

void write_file(const std::string& path, const std::string& data) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
}
}  // namespace

Text PARAMSTR(int n) {
  // Arguments count from 1, the vector from 0.
  if (!g_args || n < 1 || n > static_cast<int>(g_args->size())) return Text();
  return Text(std::string_view((*g_args)[n - 1]));
}

void STDERR_LINE(std::string_view line) {
  std::string s = cp865_to_locale(line);
  s += '\n';
  console().backend.standard_error(s);
}

int PARAMCOUNT() {
  return g_args ? static_cast<int>(g_args->size()) : 0;
}

std::vector<std::string> command_words(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  std::vector<std::string> words;
  std::string word;
  // The arguments were joined by blanks and are split again here, so one quoted argument "a b"
  // becomes two words.
  for (char c : host_to_cp865(line)) {
    if (static_cast<unsigned char>(c) <= 32) {
      if (!word.empty()) words.push_back(word), word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

int run(const RunSetup& setup, void (*body)(), Screen* final_screen) {
  Console con(*setup.backend, *setup.keys, setup.no_delay);
  set_console(&con);
  g_args = &setup.args;
  clear_break();
  int status = 0;
  try {
    body();
  } catch (const ProgramEnd& e) {
    status = e.status;
    if (e.runtime_error) {
      char msg[40];
      format_runtime_message(e, msg);
      if (con.backend.shows_messages_on_screen()) {
        con.screen.write(msg);
        con.screen.line_end();
      } else {
        con.backend.standard_output(std::string(msg) + "\r\n");
      }
    }
  }
  con.backend.flush(con.screen);
  con.backend.finish(con.screen, status);
  if (!setup.screen_dump_path.empty()) write_file(setup.screen_dump_path, screen_dump(con.screen));
  if (final_screen) *final_screen = con.screen;
  // Both pointers refer to objects that may not outlive this call, so they are cleared before it
  // returns.
  set_console(nullptr);
  g_args = nullptr;
  return status;
}

}  // namespace kit
