#include "stop.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "break.hpp"
#include "os_gate.hpp"
#include "os_place.hpp"
#include "os_run_lock.hpp"

namespace kit {

void HALT(int status) {
  ProgramEnd e;
  e.status = status;
  throw e;
}

uint16_t location_file_id(const char* file_name) {
  // The base name only, so that the id is the same wherever the source was built.
  const char* base = file_name;
  for (const char* p = file_name; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char* p = base; *p; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 16777619u;
  }
  return static_cast<uint16_t>(h ^ (h >> 16));
}

void RUNTIME_ERROR(int code, Where where) {
  ProgramEnd e;
  e.status = code;
  e.runtime_error = true;
  e.where_file = location_file_id(where.file);
  e.where_line = static_cast<uint16_t>(where.line);
  throw e;
}

namespace {

// The stop for a failed file operation: its errno, or a reason of the kit's own.
[[noreturn]] void file_stop(int code, FileOp op, int err, const char* reason, std::string_view name,
                            Where where) {
  // An open or a read that waited (a FIFO, a pipe) ends here when the break key cut it
  // short, and so does any failure once the break key is pressed: the run stops as the
  // break key stops it.
  act_on_pending_break();
  ProgramEnd e;
  e.status = code;
  e.runtime_error = true;
  e.where_file = location_file_id(where.file);
  e.where_line = static_cast<uint16_t>(where.line);
  e.failure.present = true;
  e.failure.op = op;
  e.failure.err = err;
  e.failure.reason = reason;
  e.failure.name = name;
  throw e;
}

}  // namespace

void FILE_ERROR(int code, FileOp op, int err, std::string_view name, Where where) {
  file_stop(code, op, err, nullptr, name, where);
}

void file_refused(int code, FileOp op, const char* reason, std::string_view name, Where where) {
  file_stop(code, op, 0, reason, name, where);
}

namespace {

const char* op_text(FileOp op) {
  switch (op) {
    case FileOp::open:
      return "open for reading";
    case FileOp::create:
      return "open for writing";
    case FileOp::read:
      return "read";
    case FileOp::write:
      return "write";
    case FileOp::close:
      break;
  }
  return "close";
}

// The kit's own codes have no host error to name; these say what the order of calls missed.
const char* own_reason(int code) {
  switch (code) {
    case kCodeNotOpen:
      return "file not open";
    case kCodeNotOpenForInput:
      return "file not open for reading";
    case kCodeNotOpenForOutput:
      return "file not open for writing";
    default:
      return "failed";
  }
}

}  // namespace

std::string failure_line(std::string_view program, const ProgramEnd& e) {
  std::string line(program);
  line += ": ";
  if (!e.failure.present) {
    char msg[40];
    format_runtime_message(e, msg);
    return line + msg;
  }
  const FileFailure& f = e.failure;
  if (!f.name.empty()) {
    line += f.name.view();
  } else {
    line += f.op == FileOp::open || f.op == FileOp::read ? "standard input" : "standard output";
  }
  line += ": ";
  line += op_text(f.op);
  line += ": ";
  line += !f.reason && f.err == os::kPlaceOfAnotherAccount ? os::gate_reason(program)
                                                           : failure_reason(e);
  return line;
}

const char* failure_reason(const ProgramEnd& e) {
  if (e.failure.reason) return e.failure.reason;
  switch (e.failure.err) {
    case os::kLinkOfAnotherAccount:
      return "a link of another account";
    case os::kFileOfAnotherAccount:
      return "a FIFO, device or second name of another account";
    case os::kNotARegularFile:
      return "not a regular file";
    case os::kNameChanged:
      return "its name now stands for another file than the one read";
    case os::kTookNothing:
      return "it took nothing for a minute";
    case os::kLockOfAnotherAccount:
      return os::lock_refusal_reason();
    case os::kPlaceOfAnotherAccount:
      return os::gate_reason("the program");
    default:
      break;
  }
  return e.failure.err ? std::strerror(e.failure.err) : own_reason(e.status);
}

void format_runtime_message(const ProgramEnd& e, char (&out)[40]) {
  std::snprintf(out, sizeof out, "Runtime error %03d at %04X:%04X.", e.status % 1000, e.where_file,
                e.where_line);
}

int map_errno(int err, FileOp op) {
  switch (err) {
    case ENOENT:
      return kCodeFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kCodePathNotFound;
    case EMFILE:
    case ENFILE:
      return kCodeTooManyFiles;
    case EBADF:  // a closed standard descriptor that was given /dev/null for reading
      return kCodeInvalidHandle;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:
    case os::kLinkOfAnotherAccount:
    case os::kFileOfAnotherAccount:
    case os::kNotARegularFile:
    case os::kNameChanged:
    case os::kTookNothing:
    case os::kLockOfAnotherAccount:
    case os::kPlaceOfAnotherAccount:
      return kCodeAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kCodeDiskFull;
    case EIO:
      return op == FileOp::read ? 161 : op == FileOp::write ? 160 : 162;
    default:
      break;
  }
  if (err < 1) return 1;
  if (err > 254) return 254;
  return err;
}

}  // namespace kit
