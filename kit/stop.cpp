/*
 * Ends the program by throwing a ProgramEnd, with either a plain exit status or a run-time code
 * and the place of the failed call, and formats that record as the message. map_errno turns a host
 * error into such a code.
 */
#include "stop.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kit {

void HALT(int status) {
  throw ProgramEnd{status};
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
  // The high half is folded in, so that all 32 bits of the hash count in the 16-bit id.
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

void format_runtime_message(const ProgramEnd& e, char (&out)[40]) {
  // At most three digits of the code are kept, and code 2 prints as 002.
  std::snprintf(out, sizeof out, "Runtime error %03d at %04X:%04X.", e.status % 1000, e.where_file,
                e.where_line);
}

int map_errno(int err, FileOp op) {
  switch (err) {
    case ENOENT:
      return kCodeFileNotFound;
    case ENOTDIR:
      return kCodePathNotFound;
    case EMFILE:
    case ENFILE:
      return kCodeTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:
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
  // Other errors keep their number within 1 to 254, never 0, which would read as success.
  if (err < 1) return 1;
  if (err > 254) return 254;
  return err;
}

}  // namespace kit
