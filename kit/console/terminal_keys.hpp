// Keys from a terminal: its bytes decoded into the codes the line input takes.
#pragma once

#include <cstdint>
#include <functional>

#include "charset.hpp"
#include "keys.hpp"
#include "text.hpp"

namespace kit {

// Turns the bytes a terminal sends into key codes. Escape sequences of cursor and function
// keys (CSI "ESC [" ... final byte, SS3 "ESC O" x, and ESC with one more character) are
// taken whole and dropped; an ESC with nothing after it for kQuietMs is the Esc key (27).
// Characters in the host's charset become code page 865 (characters it lacks are dropped);
// in UTF-8 bytes that are no UTF-8 are taken as codes, in other charsets they are dropped.
// Byte 127 is Backspace (8). Time comes from the caller, in ms.
class KeyDecoder {
 public:
  static constexpr int kQuietMs = 25;

  explicit KeyDecoder(const Charset& cs = Charset::utf8()) : cs_(&cs) {}

  // Takes one byte that arrived at time now.
  void feed(Byte b, int64_t now);
  // Called when no byte came: ends what waits for more once it was quiet for kQuietMs.
  void tick(int64_t now);
  // How long to wait for more bytes before tick ends what waits; -1 when nothing waits.
  int wait_ms(int64_t now) const;

  bool ready() const { return head_ != tail_; }
  int take();
  void reset();

 private:
  enum class State { ground, esc, csi, csi_one, ss3, utf8, host };
  void ground(Byte b);
  void host_char(int64_t now);
  void push(int key);
  void unicode(char32_t cp);

  const Charset* cs_;
  State state_ = State::ground;
  int csi_len_ = 0;
  Byte seq_[4] = {};
  int seq_len_ = 0;
  bool drop_char_ = false;  // the character after an ESC (an Alt key) is dropped
  int64_t last_ = 0;
  int queue_[8] = {};
  unsigned head_ = 0, tail_ = 0;
};

// The keyboard of a terminal in key-by-key mode (term::enter_raw). The break key (SIGINT)
// that arrives while waiting gives kKeyBreak; the end of the terminal gives kKeyEnd.
class TerminalKeys : public KeySource {
 public:
  TerminalKeys(int fd, const Charset& cs) : fd_(fd), decoder_(cs) {}
  int next() override;
  void discard() override;
  // Called when a signal other than the break key ends a wait (a resize, a resume), so
  // that the screen is drawn again while the program waits for a key.
  void on_wake(std::function<void()> f) { wake_ = std::move(f); }

 private:
  int fd_;
  KeyDecoder decoder_;
  unsigned char buf_[256];
  long pos_ = 0, end_ = 0;
  std::function<void()> wake_;
};

}  // namespace kit
