// Where keys come from: the terminal, a pipe, or a script in a test.
#pragma once

#include <string>
#include <string_view>

namespace kit {

// Returned by KeySource::next besides the codes 0..255.
constexpr int kKeyEnd = -1;    // the input has ended; acts as the break key
constexpr int kKeyBreak = -2;  // the break key arrived while waiting

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key code, waiting for it.
  virtual int next() = 0;
  // Drops keys typed ahead (the break key does this).
  virtual void discard() {}
};

// Keys from a byte stream that is not a terminal: CR, LF and CR LF are each one Enter,
// UTF-8 is turned into code page 865, byte 127 is Backspace.
class StreamKeys : public KeySource {
 public:
  explicit StreamKeys(int fd) : fd_(fd) {}
  int next() override;

 protected:
  // Fetches more bytes; false at the end of the input.
  virtual bool more();
  int fd_;
  unsigned char buf_[4096];
  size_t pos_ = 0, end_ = 0;
  bool after_cr_ = false;
  bool ended_ = false;

 private:
  int next_byte();
  int peek_byte();
};

// Keys given as text, for tests. A byte kBreakByte in the script stands for the break key.
class ScriptKeys : public StreamKeys {
 public:
  static constexpr char kBreakByte = '\x1c';  // in scripts only: the break key
  explicit ScriptKeys(std::string_view script);
  int next() override;

 protected:
  bool more() override;

 private:
  std::string script_;
  size_t fed_ = 0;
};

}  // namespace kit
