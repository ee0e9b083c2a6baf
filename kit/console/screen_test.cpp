/*
 * Drives a fresh Screen in each test and reads back cells, cursor and attribute; within a test
 * each step starts from the state the last one left, so the order of calls matters.
 */
#include "screen.hpp"

#include <gtest/gtest.h>

namespace kit {
namespace {

TEST(Screen, ColoursAndAttribute) {
  Screen s;
  s.TEXTATTR = 0x07;
  s.textbackground(15);
  EXPECT_EQ(s.TEXTATTR, 0x77);
  // 20 is colour 4 with 16 added, which turns blink on; 14 below turns it off again.
  s.textcolor(20);
  EXPECT_EQ(s.TEXTATTR, 0x80 | 0x70 | 4);
  s.textcolor(14);
  EXPECT_EQ(s.TEXTATTR, 0x7E);
  s.textbackground(1);
  EXPECT_EQ(s.TEXTATTR, 0x1E);
}

TEST(Screen, GotoxyOffScreenLeavesCursor) {
  Screen s;
  s.gotoxy(10, 5);
  s.gotoxy(81, 1);
  s.gotoxy(1, 26);
  s.gotoxy(0, 3);
  s.gotoxy(3, 0);
  EXPECT_EQ(s.wherex(), 10);
  EXPECT_EQ(s.wherey(), 5);
}

TEST(Screen, WritingAtTheLastCellScrolls) {
  Screen s;
  s.gotoxy(1, 1);
  s.write("top");
  s.gotoxy(1, 2);
  s.write("second");
  s.textbackground(BLUE);
  s.gotoxy(80, 25);
  // x fills column 80 and the wrap scrolls it up to row 24 at once, so y starts row 25.
  s.write("xy");
  EXPECT_EQ(s.row_text(1).substr(0, 6), "second");
  EXPECT_EQ(s.at(80, 24).ch, 'x');
  EXPECT_EQ(s.at(1, 25).ch, 'y');
  EXPECT_EQ(s.at(2, 25).attr, 0x17);  // the new row is blanked in the current attribute
  EXPECT_EQ(s.wherex(), 2);
  EXPECT_EQ(s.wherey(), 25);
}

TEST(Screen, ControlCodes) {
  Screen s;
  s.gotoxy(5, 3);
  // The literal is split because c is a hex digit and would join the escape before it.
  s.write(
      "ab\x08"
      "c");  // backspace moves left, erases nothing
  EXPECT_EQ(s.row_text(3).substr(4, 2), "ac");
  s.write("\x07");  // the bell draws nothing
  EXPECT_EQ(s.take_bells(), 1);
  EXPECT_EQ(s.wherex(), 7);
  s.write("\n");  // down in the same column
  EXPECT_EQ(s.wherex(), 7);
  EXPECT_EQ(s.wherey(), 4);
  s.write("\r");
  EXPECT_EQ(s.wherex(), 1);
  s.gotoxy(1, 1);
  s.write("\x08");
  EXPECT_EQ(s.wherex(), 1);
  // The length is given because the zero byte would end a plain C string.
  s.write(std::string_view("\x01\x00\xE1", 3));  // glyph codes are placed like any other
  EXPECT_EQ(s.at(1, 1).ch, 1);
  EXPECT_EQ(s.at(2, 1).ch, 0);
  EXPECT_EQ(s.at(3, 1).ch, 0xE1);
}

TEST(Screen, ClearAndClearToEndOfRow) {
  Screen s;
  // 200 characters fill rows 1 and 2 and 40 columns of row 3.
  s.write(std::string(200, 'x'));
  s.textbackground(RED);
  s.gotoxy(40, 2);
  s.clreol();
  EXPECT_EQ(s.at(39, 2).ch, 'x');
  EXPECT_EQ(s.at(40, 2).ch, ' ');
  EXPECT_EQ(s.at(80, 2).attr, 0x47);
  EXPECT_EQ(s.wherex(), 40);
  s.clrscr();
  EXPECT_EQ(s.at(1, 1), (Cell{' ', 0x47}));
  EXPECT_EQ(s.wherex(), 1);
  EXPECT_EQ(s.wherey(), 1);
}

TEST(Screen, LineEndScrollsAtTheBottom) {
  Screen s;
  s.write("first");
  s.gotoxy(10, 25);
  // Row 1's text scrolls off and the blank row 2 takes its place.
  s.line_end();
  EXPECT_EQ(s.wherex(), 1);
  EXPECT_EQ(s.wherey(), 25);
  EXPECT_EQ(s.row_text(1).substr(0, 5), "     ");
}

}  // namespace
}  // namespace kit
