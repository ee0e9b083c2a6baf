#include "terminal_keys.hpp"

#include <chrono>

#include "break.hpp"
#include "cp865.hpp"
#include "term_posix.hpp"

namespace kit {

void KeyDecoder::push(int key) {
  if (tail_ - head_ < 8) queue_[tail_++ % 8] = key;
}

int KeyDecoder::take() {
  return queue_[head_++ % 8];
}

void KeyDecoder::reset() {
  state_ = State::ground;
  seq_len_ = 0;
  drop_char_ = false;
  head_ = tail_ = 0;
}

void KeyDecoder::unicode(char32_t cp) {
  int code = cp865_from_unicode(cp);
  if (code >= 0) push(code);
}

// A byte that starts something new.
void KeyDecoder::ground(Byte b) {
  state_ = State::ground;
  if (b == 27) {
    state_ = State::esc;
  } else if (b == 127) {
    push(8);
  } else if (b < 0x80) {
    push(b);
  } else if (!cs_->is_utf8()) {
    seq_[0] = b;
    seq_len_ = 1;
    state_ = State::host;
    host_char(last_);
  } else {
    seq_[0] = b;
    seq_len_ = 1;
    char32_t cp;
    if (decode_utf8(seq_, 1, cp) == 0) {
      state_ = State::utf8;
    } else {  // no UTF-8 lead byte: a code of its own
      if (!drop_char_) push(b);
      drop_char_ = false;
    }
  }
}

// A character of a charset other than UTF-8, from the bytes in seq_.
void KeyDecoder::host_char(int64_t now) {
  int code = Charset::kInvalid;
  size_t used = cs_->decode(seq_, static_cast<size_t>(seq_len_), code);
  if (used == 0) {
    if (seq_len_ < static_cast<int>(sizeof seq_)) return;  // more to come
    used = 1;
    code = Charset::kInvalid;
  }
  const bool drop = drop_char_;
  drop_char_ = false;
  state_ = State::ground;
  if (!drop && code >= 0) push(code);
  // The bytes after the character, or after a byte that starts none, count again.
  Byte rest[sizeof seq_];
  const int n = seq_len_ - static_cast<int>(used);
  for (int i = 0; i < n; ++i)
    rest[i] = seq_[used + static_cast<size_t>(i)];
  for (int i = 0; i < n; ++i)
    feed(rest[i], now);
}

void KeyDecoder::feed(Byte b, int64_t now) {
  last_ = now;
  switch (state_) {
    case State::ground:
      ground(b);
      return;
    case State::host:
      seq_[seq_len_++] = b;
      host_char(now);
      return;
    case State::esc:
      if (b == '[') {
        state_ = State::csi;
        csi_len_ = 0;
      } else if (b == 'O') {
        state_ = State::ss3;
      } else if (b == 27) {
        // ESC ESC: the first one prefixes what the second starts (Alt with a key).
      } else if (b >= 0x80) {
        drop_char_ = true;
        ground(b);
      } else {
        state_ = State::ground;  // ESC and one character: an Alt key, dropped
      }
      return;
    case State::csi:
      if (b == '[' && csi_len_ == 0) {
        state_ = State::csi_one;  // the Linux console's F1..F5: ESC [ [ letter
      } else if (b >= 0x20 && b <= 0x3F) {
        ++csi_len_;  // parameter and intermediate bytes
      } else if (b >= 0x40 && b <= 0x7E) {
        state_ = State::ground;
      } else {
        ground(b);  // a broken sequence: the byte counts by itself
      }
      return;
    case State::csi_one:
      if (b >= 0x20 && b <= 0x7E)
        state_ = State::ground;
      else
        ground(b);
      return;
    case State::ss3:
      if (b >= 0x20 && b <= 0x3F) return;  // modifiers some terminals put in between
      if (b >= 0x40 && b <= 0x7E)
        state_ = State::ground;
      else
        ground(b);
      return;
    case State::utf8: {
      seq_[seq_len_++] = b;
      char32_t cp;
      size_t used = decode_utf8(seq_, static_cast<size_t>(seq_len_), cp);
      if (used == 0) return;  // more to come
      bool drop = drop_char_;
      drop_char_ = false;
      state_ = State::ground;
      if (!(cp & 0x80000000u)) {
        if (!drop) unicode(cp);
        return;
      }
      // No UTF-8 after all: the first byte is a code, the others count again.
      if (!drop) push(seq_[0]);
      Byte rest[3];
      int n = seq_len_ - 1;
      for (int i = 0; i < n; ++i)
        rest[i] = seq_[i + 1];
      for (int i = 0; i < n; ++i)
        feed(rest[i], now);
      return;
    }
  }
}

void KeyDecoder::tick(int64_t now) {
  if (state_ == State::ground || now - last_ < kQuietMs) return;
  if (state_ == State::esc) push(27);
  if (state_ == State::utf8 && !drop_char_)
    for (int i = 0; i < seq_len_; ++i)
      push(seq_[i]);  // a sequence cut short: codes
  // A character of another charset cut short is dropped, as bytes that are none are.
  // An unfinished escape sequence is dropped.
  state_ = State::ground;
  drop_char_ = false;
}

int KeyDecoder::wait_ms(int64_t now) const {
  if (state_ == State::ground) return -1;
  int64_t left = last_ + kQuietMs - now;
  return left > 0 ? static_cast<int>(left) : 0;
}

namespace {
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int TerminalKeys::next() {
  for (;;) {
    if (decoder_.ready()) return decoder_.take();
    if (pos_ < end_) {
      decoder_.feed(buf_[pos_++], now_ms());
      continue;
    }
    if (break_pending()) return kKeyBreak;
    switch (term::wait_input(fd_, decoder_.wait_ms(now_ms()))) {
      case term::Wait::input: {
        long n = term::read_input(fd_, buf_, sizeof buf_);
        if (n == 0) return kKeyEnd;  // the terminal is gone
        if (n > 0) pos_ = 0, end_ = n;
        break;
      }
      case term::Wait::timeout:
        decoder_.tick(now_ms());
        break;
      case term::Wait::woken:
        if (break_pending()) return kKeyBreak;
        if (wake_) wake_();
        break;
      case term::Wait::failed:
        return kKeyEnd;
    }
  }
}

void TerminalKeys::discard() {
  term::flush_input(fd_);
  decoder_.reset();
  pos_ = end_ = 0;
}

}  // namespace kit
