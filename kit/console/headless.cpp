/*
 * Sends the program's output, its errors and its last screen to plain file descriptors, without
 * drawing frames. Text and copied files pass through write_fd, which retries until a piece is out
 * or an error stops it. Screen rows are turned from code page 865 into UTF-8 by row_glyphs, which
 * serves both the closing text after a failed run and screen_dump, the full picture that tests
 * compare.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "backend.hpp"
#include "cp865.hpp"

namespace kit {
namespace {

int write_fd(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that takes nothing would repeat forever on the same bytes, so it is reported as a
    // full device.
    if (n == 0) return ENOSPC;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Reads the file open on fd in pieces into put, then closes it; 0, or put's errno.
template <typename Put>
int each_piece(int fd, Put put) {
  char buf[64 * 1024];
  int err = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read error leaves by the same return as an error from put; at the end of the file err is
    // still 0.
    if (n < 0) err = errno;
    if (n <= 0) break;
    if ((err = put(std::string_view(buf, static_cast<size_t>(n))))) break;
  }
  ::close(fd);
  return err;
}

std::string row_glyphs(const Screen& screen, int row) {
  std::string out;
  for (int c = 1; c <= Screen::kCols; ++c)
    append_utf8(out, cp865_glyph(screen.at(c, row).ch));
  return out;
}

}  // namespace

void Backend::standard_output(std::string_view s) {
  write_fd(1, s);
}

// standard_output returns nothing, so the only error that can come back from here is a read error.
// The HeadlessBackend version hands on the errno of the write as well.
int Backend::standard_output_file(int fd) {
  return each_piece(fd, [this](std::string_view s) {
    standard_output(s);
    return 0;
  });
}

void Backend::standard_error(std::string_view s) {
  write_fd(2, s);
}

int HeadlessBackend::write_out(std::string_view s) {
  return write_fd(out_fd_, s);
}
void HeadlessBackend::write_err(std::string_view s) {
  write_fd(err_fd_, s);
}

void HeadlessBackend::standard_output(std::string_view s) {
  write_out(s);
}

int HeadlessBackend::standard_output_file(int fd) {
  return each_piece(fd, [this](std::string_view s) { return write_out(s); });
}

std::string HeadlessBackend::final_rows(const Screen& screen) {
  std::string out;
  for (int r = 1; r <= Screen::kRows; ++r) {
    bool text = false;
    for (int c = 1; c <= Screen::kCols && !text; ++c) {
      Byte ch = screen.at(c, r).ch;
      // Codes 0 and 255 look blank too, so a row holding only these and spaces is left out.
      text = ch != ' ' && ch != 0 && ch != 255;
    }
    if (!text) continue;
    std::string row = row_glyphs(screen, r);
    while (!row.empty() && row.back() == ' ')
      row.pop_back();
    out += row;
    out += '\n';
  }
  return out;
}

void HeadlessBackend::finish(const Screen& screen, int status) {
  if (status != 0) write_err(final_rows(screen));
}

std::string screen_dump(const Screen& screen) {
  std::string out;
  for (int r = 1; r <= Screen::kRows; ++r) {
    out += row_glyphs(screen, r);
    out += '\n';
  }
  // Two hex digits and the terminating NUL fit, since an attribute is one byte.
  char hex[4];
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) {
      std::snprintf(hex, sizeof hex, "%02x", screen.at(c, r).attr);
      out += hex;
    }
    out += '\n';
  }
  char cur[32];
  std::snprintf(cur, sizeof cur, "cursor %d %d\n", screen.wherex(), screen.wherey());
  out += cur;
  return out;
}

}  // namespace kit
