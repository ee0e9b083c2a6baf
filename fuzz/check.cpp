/*
 * Reports a failed property on stderr and aborts, and turns raw bytes into printable text for such
 * reports.
 */
#include "check.hpp"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void fail(const char* what, const char* file, int line, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n%s\n", file, line, what, detail.c_str());
  std::abort();
}

std::string shown(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // The backslash is escaped too, so a literal \x41 in the input cannot pass for an escaped
    // byte.
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace fuzz
