/*
 * Turns a stream of bytes into key codes, one per call of next(). Bytes come from buf_ through
 * next_byte and peek_byte, and the virtual more() refills it when pos_ reaches end_. ScriptKeys
 * replaces only the refill and adds the break byte, so scripts go through the same decoding as
 * piped input.
 */
#include "keys.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "break.hpp"
#include "cp865.hpp"

namespace kit {

bool StreamKeys::more() {
  if (ended_) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n > 0) {
      pos_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) {
      // ended_ stays false here, so next() reports the break and a later call can still read on.
      if (break_pending()) return false;
      continue;
    }
    ended_ = true;
    return false;
  }
}

int StreamKeys::next_byte() {
  if (pos_ == end_ && !more()) return -1;
  return buf_[pos_++];
}

int StreamKeys::peek_byte() {
  if (pos_ == end_ && !more()) return -1;
  return buf_[pos_];
}

int StreamKeys::next() {
  for (;;) {
    int b = next_byte();
    if (b < 0) return break_pending() ? kKeyBreak : kKeyEnd;
    if (b == 10 && after_cr_) {  // the LF of a CR LF
      after_cr_ = false;
      continue;
    }
    // Enter is returned at the CR itself, and a following LF is dropped by the next call. Looking
    // ahead for the LF here would make Enter wait for another byte.
    after_cr_ = b == 13;
    if (b == 10 || b == 13) return 13;
    if (b == 127) return 8;
    if (b < 0x80) return b;
    // A UTF-8 sequence: gather its bytes.
    unsigned char seq[4] = {static_cast<unsigned char>(b)};
    size_t n = 1;
    char32_t cp;
    size_t used;
    while ((used = decode_utf8(seq, n, cp)) == 0 && n < 4) {
      int c = peek_byte();
      if (c < 0) break;
      seq[n++] = static_cast<unsigned char>(c);
      ++pos_;
    }
    // Still no character: the first byte stands alone, marked by the top bit. If the input ends
    // after C3, cp becomes 0x800000C3 and the key is 0xC3.
    if (used == 0) used = 1, cp = 0x80000000u | seq[0];
    // Bytes after a broken sequence are taken again as keys of their own.
    if (used < n) {
      size_t back = n - used;
      if (pos_ >= back) pos_ -= back;  // still in buf_ unless a refill came between
    }
    if (cp & 0x80000000u) return static_cast<int>(cp & 0xFF);
    int code = cp865_from_unicode(cp);
    if (code < 0) continue;  // the code page lacks it
    return code;
  }
}

// The descriptor -1 is not read, because more() below takes its bytes from script_.
ScriptKeys::ScriptKeys(std::string_view script) : StreamKeys(-1), script_(script) {}

bool ScriptKeys::more() {
  if (fed_ >= script_.size()) return false;
  size_t n = script_.size() - fed_;
  if (n > sizeof buf_) n = sizeof buf_;
  std::memcpy(buf_, script_.data() + fed_, n);
  fed_ += n;
  pos_ = 0;
  end_ = n;
  return true;
}

int ScriptKeys::next() {
  int k = StreamKeys::next();
  if (k == static_cast<unsigned char>(kBreakByte)) return kKeyBreak;
  return k;
}

}  // namespace kit
