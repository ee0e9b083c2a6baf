/*
 * Runs the key decoder on bytes and times written into the tests, so neither a terminal nor a real
 * clock takes part. Two tables go through decode, which feeds a case's bytes at time 0 and then
 * ticks once, late enough to end what still waits. The tests between them call feed, tick and
 * wait_ms by hand to check the quiet time itself.
 */
#include "terminal_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kit {
namespace {

// Feeds the bytes at time t, then lets the clock run to quiet_until (ticking there), and
// returns the keys that came out.
std::vector<int> decode(const std::string& bytes, int64_t quiet_until = 100,
                        const Charset& cs = Charset::utf8()) {
  KeyDecoder d(cs);
  std::vector<int> keys;
  auto drain = [&] {
    while (d.ready())
      keys.push_back(d.take());
  };
  for (char c : bytes) {
    d.feed(static_cast<Byte>(c), 0);
    // Emptied after each byte, because the decoder's queue is a fixed array of eight codes.
    drain();
  }
  // The bytes came at 0, so a tick at 100 is well past kQuietMs: a lone Esc or a cut-short
  // character is settled only here.
  d.tick(quiet_until);
  drain();
  return keys;
}

using Keys = std::vector<int>;

// The bytes C3 A6 are U+00E6, which code page 865 has at 145. E6 opens a character of three bytes,
// but "a" cannot follow it, so E6 comes out as 230 and "a" still counts as a key. Some literals
// are split because a hex escape would take a following "a" or "b" as another digit.
TEST(KeyDecoder, Bytes) {
  struct Case {
    const char* name;
    std::string bytes;
    Keys want;
  } cases[] = {
      {"letters", "ab1 ", {'a', 'b', '1', ' '}},
      {"Enter stays CR", "\r", {13}},
      {"DEL is Backspace", "\x7f", {8}},
      {"editing keys pass", "\x01\x04\x06\x13\x08", {1, 4, 6, 19, 8}},
      {"LF and other controls pass", "\n\x03", {10, 3}},
      {"UTF-8 letters", "\xC3\xA6\xC3\xB8\xC3\xA5\xC3\x9F", {145, 155, 134, 225}},
      {"UTF-8 box drawing", "\xE2\x94\x80", {196}},
      {"a character the code page lacks",
       "a\xE2\x82\xAC"
       "b",
       {'a', 'b'}},
      {"a byte that is no UTF-8", "\xFF\x80", {255, 128}},
      {"a lead byte without its follower",
       "\xE6"
       "a",
       {230, 'a'}},
      {"a lead byte left alone", "\xC3", {0xC3}},
      {"lone Esc", "\x1b", {27}},
      {"arrow keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {}},
      {"arrow key in application mode", "\x1bOA", {}},
      {"function keys", "\x1bOP\x1b[15~\x1b[24~", {}},
      {"modified keys", "\x1b[1;5C\x1bO5P\x1b[3;2~", {}},
      {"Linux console F1", "\x1b[[A", {}},
      {"Alt with a letter", "\x1bx", {}},
      {"Alt with an arrow", "\x1b\x1b[A", {}},
      {"Alt with a UTF-8 letter", "\x1b\xC3\xA6z", {'z'}},
      {"keys after a sequence", "\x1b[Dxy", {'x', 'y'}},
      {"a control byte breaks a sequence", "\x1b[1\r", {13}},
      {"double Esc is one Esc", "\x1b\x1b", {27}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode(c.bytes), c.want) << c.name;
}

TEST(KeyDecoder, LoneEscWaitsForQuiet) {
  KeyDecoder d;
  EXPECT_EQ(d.wait_ms(0), -1);
  d.feed(27, 1000);
  // Ten of the 25 ms have passed, so 15 are left.
  EXPECT_EQ(d.wait_ms(1010), 15);
  d.tick(1010);
  EXPECT_FALSE(d.ready());
  d.tick(1000 + KeyDecoder::kQuietMs);
  ASSERT_TRUE(d.ready());
  EXPECT_EQ(d.take(), 27);
  EXPECT_EQ(d.wait_ms(2000), -1);
}

TEST(KeyDecoder, QuietTimeCountsFromTheLastByte) {
  KeyDecoder d;
  d.feed(27, 0);
  d.feed('[', 20);
  d.tick(30);
  // Counted from the "[" at 20, the wait ends at 45. Counted from the ESC at 0, the tick at 30
  // would already have ended the sequence, and the "B" at 40 would come out as a letter.
  EXPECT_EQ(d.wait_ms(30), 15);
  d.feed('B', 40);
  d.tick(100);
  EXPECT_FALSE(d.ready());
}

TEST(KeyDecoder, AnUnfinishedSequenceIsDroppedAndLaterKeysCount) {
  KeyDecoder d;
  d.feed(27, 0);
  d.feed('[', 0);
  d.feed('1', 0);
  d.tick(50);
  EXPECT_FALSE(d.ready());
  // Had the tick at 50 not ended the sequence, this "A" would be its final byte and vanish with
  // it.
  d.feed('A', 60);
  ASSERT_TRUE(d.ready());
  EXPECT_EQ(d.take(), 'A');
}

TEST(KeyDecoder, ResetDropsWhatWaits) {
  KeyDecoder d;
  d.feed('a', 0);
  d.feed(27, 0);
  // The queued "a" and the pending ESC must both go: the later tick may not turn that ESC into key
  // 27.
  d.reset();
  d.tick(100);
  EXPECT_FALSE(d.ready());
  EXPECT_EQ(d.wait_ms(100), -1);
}

// A character cut short leaves nothing here, where UTF-8 gives its bytes as codes: EUC-JP "q", A4
// yields only "q".
TEST(KeyDecoder, OtherCharsets) {
  struct Case {
    const char* codeset;
    std::string bytes;
    Keys want;
  } cases[] = {
      {"ISO-8859-1", "\xE6\xF8\xE5", {0x91, 0x9B, 0x86}},
      {"ISO-8859-1", "\xC6\xD8\xC5", {0x92, 0x9D, 0x8F}},
      {"ISO-8859-1", "a\276b", {'a', 'b'}},  // ¾ (octal 276) is not in the code page
      {"ISO-8859-1", "\x1b\xE6x", {'x'}},    // Alt with æ
      {"ISO-8859-1", "\x7f\r", {8, 13}},
      {"ISO-8859-15", "\xA4\xE5", {0x86}},  // the euro sign is dropped
      {"CP850", "\x91\x9B", {0x91, 0x9B}},
      {"CP865", "\x9B\x9D\x9E", {0x9B, 0x9D, 0x9E}},  // the code page itself
      {"KOI8-R", "\x80\xC1", {0xC4}},                 // a box line; a Cyrillic letter is dropped
      {"EUC-JP", "\xA4\xA2z", {'z'}},    // a character of two bytes the code page lacks
      {"EUC-JP", "\xA4\x1b[Ax", {'x'}},  // a broken character, then a cursor key
      {"EUC-JP", "q\xA4", {'q'}},        // cut short
      {"ANSI_X3.4-1968", "\xC3\xA6q", {'q'}},
  };
  for (const Case& c : cases) {
    Charset cs(c.codeset);
    EXPECT_EQ(decode(c.bytes, 100, cs), c.want) << c.codeset << " " << c.bytes;
  }
}

}  // namespace
}  // namespace kit
