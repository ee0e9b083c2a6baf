// The ways a program ends: normal end, its own stop, the run-time stop and the break key.
// Each is an exception that unwinds to the kit's run loop, so main() returns the status.
#pragma once

#include <cstdint>

namespace kit {

// Where in the program a call stands: its source file and line, taken at the call site.
// (The compilers' builtins serve where std::source_location is missing.)
struct Where {
  const char* file = "";
  unsigned line = 0;
  static constexpr Where current(const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE()) {
    return Where{file, line};
  }
};

// Thrown to end the program; caught only by the kit's run loop.
struct ProgramEnd {
  int status = 0;
  // Set for a run-time stop: the code and where in the program the failed call stands.
  bool runtime_error = false;
  uint16_t where_file = 0;
  uint16_t where_line = 0;
};

// The program's own stop with an exit status (HALT).
[[noreturn]] void HALT(int status);

// The run-time stop: "Runtime error NNN at FFFF:LLLL." and the code as exit status.
[[noreturn]] void RUNTIME_ERROR(int code, Where where = Where::current());

// The stop's location: a hash of the source file's base name and the line, both 16 bits.
uint16_t location_file_id(const char* file_name);

// The message text, without its line end.
void format_runtime_message(const ProgramEnd& e, char (&out)[40]);

// Which file operation met a host error; an I/O error maps to a different code for each.
enum class FileOp { open, read, write, close };

// Maps a host errno onto the run-time stop's codes.
int map_errno(int err, FileOp op);

// Codes the kit raises itself.
enum : int {
  kCodeFileNotFound = 2,
  kCodePathNotFound = 3,
  kCodeTooManyFiles = 4,
  kCodeAccessDenied = 5,
  kCodeDiskFull = 101,
  kCodeNotOpen = 103,
  kCodeNotOpenForInput = 104,
  kCodeNotOpenForOutput = 105,
};

}  // namespace kit
