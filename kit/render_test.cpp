#include "render.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kit {
namespace {

const std::string kClear = "\x1b[0m\x1b[H\x1b[2J";

std::string draw(const Screen* prev, const Screen& next, TermSize size = {},
                 Charset cs = Charset::utf8) {
  std::string out;
  render(prev, next, size, cs, out);
  return out;
}

Screen with(int col, int row, Byte attr, const std::string& text) {
  Screen s;
  s.TEXTATTR = attr;
  s.gotoxy(col, row);
  s.write(text);
  return s;
}

TEST(Render, AttributeSequences) {
  struct Case {
    Byte attr;
    const char* want;
  } cases[] = {
      {0x07, "\x1b[0m"},          // the start-up colours: the terminal's own
      {0x87, "\x1b[0;5m"},        // the same, blinking
      {0x4F, "\x1b[0;97;41m"},    // white on red
      {0x1E, "\x1b[0;93;44m"},    // yellow on blue
      {0x00, "\x1b[0;30;40m"},    // black on black is drawn as such
      {0x70, "\x1b[0;30;47m"},    // black on light gray
      {0x17, "\x1b[0;37;44m"},    // light gray on blue is a colour, not the default
      {0x08, "\x1b[0;90;40m"},    // dark gray
      {0x63, "\x1b[0;36;43m"},    // cyan on brown
      {0xAC, "\x1b[0;91;42;5m"},  // light red on green, blinking
      {0x35, "\x1b[0;35;46m"},    // magenta on cyan
      {0x0D, "\x1b[0;95;40m"},    // light magenta
  };
  for (const Case& c : cases) {
    std::string out;
    append_sgr(out, c.attr);
    EXPECT_EQ(out, c.want) << int(c.attr);
  }
}

TEST(Render, Glyphs) {
  struct Case {
    Byte code;
    Charset cs;
    const char* want;
  } cases[] = {
      {'A', Charset::utf8, "A"},
      {145, Charset::utf8, "\xC3\xA6"},      // æ
      {155, Charset::utf8, "\xC3\xB8"},      // ø
      {134, Charset::utf8, "\xC3\xA5"},      // å
      {225, Charset::utf8, "\xC3\x9F"},      // ß
      {196, Charset::utf8, "\xE2\x94\x80"},  // ─
      {1, Charset::utf8, "\xE2\x98\xBA"},    // ☺
      {0, Charset::utf8, " "},
      {255, Charset::utf8, "\xC2\xA0"},
      {145, Charset::latin1, "\xE6"},
      {155, Charset::latin1, "\xF8"},
      {225, Charset::latin1, "\xDF"},
      {196, Charset::latin1, "?"},
      {171, Charset::latin1, "\xBD"},  // ½
      {171, Charset::latin9, "?"},     // ISO-8859-15 has no ½
      {134, Charset::latin9, "\xE5"},
      {145, Charset::ascii, "?"},
      {255, Charset::ascii, " "},
      {'z', Charset::ascii, "z"},
      {127, Charset::latin1, "?"},  // ⌂
  };
  for (const Case& c : cases) {
    std::string out;
    append_glyph(out, c.code, c.cs);
    EXPECT_EQ(out, c.want) << int(c.code) << " in charset " << int(c.cs);
  }
}

TEST(Render, CharsetNames) {
  EXPECT_EQ(charset_from_name("UTF-8"), Charset::utf8);
  EXPECT_EQ(charset_from_name("utf8"), Charset::utf8);
  EXPECT_EQ(charset_from_name("ISO-8859-1"), Charset::latin1);
  EXPECT_EQ(charset_from_name("ISO-8859-15"), Charset::latin9);
  EXPECT_EQ(charset_from_name("ANSI_X3.4-1968"), Charset::ascii);
  EXPECT_EQ(charset_from_name(nullptr), Charset::ascii);
}

TEST(Render, FirstFrameClearsAndDrawsWhatDiffersFromBlank) {
  Screen blank;
  EXPECT_EQ(draw(nullptr, blank), kClear);

  Screen s = with(1, 1, 7, "Hi");
  EXPECT_EQ(draw(nullptr, s), kClear + "Hi");

  s = with(3, 2, 0x4F, "ab");
  s.gotoxy(1, 1);
  EXPECT_EQ(draw(nullptr, s), kClear + "\x1b[2;3H\x1b[0;97;41mab\x1b[1;1H");
}

TEST(Render, OnlyChangedCellsAndAttributeChangesAreSent) {
  Screen before = with(1, 1, 7, "hello world");
  Screen after = before;
  after.gotoxy(1, 1);
  after.write("J");
  after.gotoxy(7, 1);
  after.TEXTATTR = 0x1E;
  after.write("WO");
  after.TEXTATTR = 0x1F;
  after.write("r");
  // The model's cursor is now at column 10, right after the last change.
  EXPECT_EQ(draw(&before, after), "\x1b[1;1H\x1b[0mJ\x1b[1;7H\x1b[0;93;44mWO\x1b[0;97;44mr");

  EXPECT_EQ(draw(&after, after), "");
}

TEST(Render, EchoAtTheCursorNeedsNoCursorMove) {
  Screen before = with(1, 5, 7, "Name: ");
  Screen after = before;
  after.write("x");
  EXPECT_EQ(draw(&before, after), "\x1b[0mx");

  Screen erased = after;
  erased.write("\b \b");
  EXPECT_EQ(draw(&after, erased), "\x1b[5;7H\x1b[0m \x1b[5;7H");
}

TEST(Render, CursorMoveAlone) {
  Screen before;
  Screen after = before;
  after.gotoxy(40, 12);
  EXPECT_EQ(draw(&before, after), "\x1b[12;40H");
}

TEST(Render, SmallerTerminalShowsWhatFits) {
  Screen s = with(1, 1, 7, std::string(80, 'a'));
  s.gotoxy(1, 20);
  s.write("row20");
  s.gotoxy(60, 20);
  // 10 columns, 5 rows: row 1 cut to 10 cells, row 20 not drawn, the cursor kept inside.
  EXPECT_EQ(draw(nullptr, s, TermSize{10, 5}), kClear + "aaaaaaaaaa\x1b[5;10H");
}

TEST(Render, LastCellIsWrittenAndFollowedByACursorMove) {
  Screen before;
  Screen after = before;
  after.gotoxy(80, 25);
  after.put('z');  // scrolls the model; its cursor ends in column 1 of row 25
  // Row 24 holds the 'z' after the scroll; a cursor move follows the last column.
  EXPECT_EQ(draw(nullptr, after), kClear + "\x1b[24;80Hz\x1b[25;1H");

  // The bottom right cell of a terminal that fits exactly.
  Screen blue = before;
  blue.gotoxy(1, 25);
  blue.TEXTATTR = 0x1E;
  blue.clreol();
  EXPECT_EQ(draw(&before, blue), "\x1b[25;1H\x1b[0;93;44m" + std::string(80, ' ') + "\x1b[25;1H");
}

TEST(Render, WiderTerminalNeedsNoMoveAfterColumn80) {
  Screen before;
  Screen after = with(80, 3, 7, "");
  after.put('q');  // the cursor moves to column 1 of row 4
  EXPECT_EQ(draw(&before, after, TermSize{132, 50}), "\x1b[3;80H\x1b[0mq\x1b[4;1H");
}

TEST(Render, BadSizeCountsAs80By25) {
  Screen s = with(1, 25, 7, "end");
  EXPECT_EQ(draw(nullptr, s, TermSize{0, 0}), kClear + "\x1b[25;1Hend");
}

}  // namespace
}  // namespace kit
