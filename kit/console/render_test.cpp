#include "render.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kit {
namespace {

const std::string kClear = "\x1b[0m\x1b[H\x1b[2J";

std::string draw(const Screen* prev, const Screen& next, TermSize size = {}) {
  std::string out;
  render(prev, next, size, Charset::utf8(), out);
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

TEST(Render, ViewFollowsTheCursor) {
  struct Case {
    const char* name;
    TermSize size;
    View from;
    int col, row;
    View want;
  } cases[] = {
      {"full size", {80, 25}, {1, 1}, 80, 25, {1, 1}},
      {"larger", {132, 50}, {1, 1}, 80, 25, {1, 1}},
      {"bad size", {0, 0}, {1, 1}, 80, 25, {1, 1}},
      {"24 rows, cursor inside", {80, 24}, {1, 1}, 1, 24, {1, 1}},
      {"24 rows, cursor on row 25", {80, 24}, {1, 1}, 5, 25, {1, 2}},
      {"moved stays while the cursor is inside", {80, 24}, {1, 2}, 1, 3, {1, 2}},
      {"back to the top", {80, 24}, {1, 2}, 1, 1, {1, 1}},
      {"60x20, far corner", {60, 20}, {1, 1}, 70, 23, {11, 4}},
      {"60x20, back to column 1", {60, 20}, {11, 4}, 1, 23, {1, 4}},
      {"60x20, only as far as needed", {60, 20}, {11, 4}, 71, 24, {12, 5}},
      {"a view too far for a new size", {80, 24}, {21, 6}, 1, 10, {1, 2}},
  };
  for (const Case& c : cases) {
    Screen s;
    s.gotoxy(c.col, c.row);
    View v = follow_cursor(c.from, s, c.size);
    EXPECT_EQ(v.left, c.want.left) << c.name;
    EXPECT_EQ(v.top, c.want.top) << c.name;
  }
}

TEST(Render, MovedViewSendsOnlyTheCellsThatDifferOnTheTerminal) {
  Screen prev;
  for (int r = 1; r <= 4; ++r) {
    prev.gotoxy(1, r);
    prev.put(static_cast<Byte>('A' + r - 1));
  }
  prev.gotoxy(2, 3);
  Screen next = prev;
  next.gotoxy(2, 4);
  // A 10x3 terminal showed rows 1 to 3; it shows rows 2 to 4 now. Blank cells that stay
  // blank on the terminal are not sent, and the cursor is already at (2, 3) of the terminal.
  std::string out;
  render(&prev, View{1, 1}, next, View{1, 2}, TermSize{10, 3}, Charset::utf8(), out);
  EXPECT_EQ(out, "\x1b[1;1H\x1b[0mB\x1b[2;1HC\x1b[3;1HD");
}

TEST(Render, ViewToTheRight) {
  std::string digits;
  for (int i = 0; i < 8; ++i)
    digits += "0123456789";
  Screen s = with(1, 1, 7, digits);
  s.gotoxy(70, 1);
  std::string out;
  render(nullptr, View{}, s, View{11, 1}, TermSize{60, 3}, Charset::utf8(), out);
  EXPECT_EQ(out, kClear + digits.substr(10, 60) + "\x1b[1;60H");
}

TEST(Render, BadSizeCountsAs80By25) {
  Screen s = with(1, 25, 7, "end");
  EXPECT_EQ(draw(nullptr, s, TermSize{0, 0}), kClear + "\x1b[25;1Hend");
}

}  // namespace
}  // namespace kit
