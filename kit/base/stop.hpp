// The ways a program ends: normal end, its own stop, the run-time stop and the break key.
// Each is an exception that unwinds to the kit's run loop, so main() returns the status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "name.hpp"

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

// Which file operation met a host error; an I/O error maps to a different code for each.
// open is the open for reading, create the open for writing.
enum class FileOp { open, create, read, write, close };

// What a failed file operation was: the file's name as the program gave it, the operation
// and the host's error number (0 for the kit's own codes, such as a handle not open).
struct FileFailure {
  bool present = false;
  FileOp op = FileOp::open;
  int err = 0;
  // Where set, the reason the line gives instead of the host's text for err.
  const char* reason = nullptr;
  FileName name;
};

// Thrown to end the program; caught only by the kit's run loop.
struct ProgramEnd {
  int status = 0;
  // Set for a run-time stop: the code and where in the program the failed call stands.
  bool runtime_error = false;
  uint16_t where_file = 0;
  uint16_t where_line = 0;
  // Set when a file operation failed: the run-time stop then also says which and why.
  FileFailure failure;
};

// The program's own stop with an exit status (HALT).
[[noreturn]] void HALT(int status);

// The run-time stop: "Runtime error NNN at FFFF:LLLL." and the code as exit status.
[[noreturn]] void RUNTIME_ERROR(int code, Where where = Where::current());

// The run-time stop of a failed file operation, with what failed for the line on
// standard error. With the break key pending it is the break key's stop instead.
[[noreturn]] void FILE_ERROR(int code, FileOp op, int err, std::string_view name,
                             Where where = Where::current());

// The same with the program's own reason (a text that lives to the end of the program)
// for a refusal that no host error names.
[[noreturn]] void file_refused(int code, FileOp op, const char* reason, std::string_view name,
                               Where where = Where::current());

// The stop's location: a hash of the source file's base name and the line, both 16 bits.
uint16_t location_file_id(const char* file_name);

// The message text, without its line end.
void format_runtime_message(const ProgramEnd& e, char (&out)[40]);

// The line for standard error that says what stopped the program, in code page 865:
// "program: file: operation: reason", or "program: " and the message for a stop with no file.
std::string failure_line(std::string_view program, const ProgramEnd& e);
// The reason alone: the host's text for the error, or what the kit's own code means.
const char* failure_reason(const ProgramEnd& e);

// Maps a host errno onto the run-time stop's codes.
int map_errno(int err, FileOp op);

// Codes the kit raises itself.
enum : int {
  kCodeFileNotFound = 2,
  kCodePathNotFound = 3,
  kCodeTooManyFiles = 4,
  kCodeAccessDenied = 5,
  kCodeInvalidHandle = 6,
  kCodeDiskFull = 101,
  kCodeNotOpen = 103,
  kCodeNotOpenForInput = 104,
  kCodeNotOpenForOutput = 105,
};

}  // namespace kit
