// KITDEMO: a tiny program on the kit that shows what the console does in a terminal:
// colours, the code page's letters and box characters, and the keyboard line input.
#include "utility.hpp"

namespace {

using namespace kit;

Text LINIE;

void NORMAL_COLOURS() {
  TEXTCOLOR(LIGHTGRAY);
  TEXTBACKGROUND(BLACK);
}

void DEMO() {
  CLRSCR();
  TEXTBACKGROUND(RED);
  TEXTCOLOR(WHITE);
  CLREOL();
  WRITE("  KITDEMO  the text-mode kit in a terminal");
  NORMAL_COLOURS();

  GOTOXY(3, 3);
  TEXTBACKGROUND(BLUE);
  TEXTCOLOR(YELLOW);
  WRITE(" Yellow on blue ");
  NORMAL_COLOURS();

  GOTOXY(3, 5);
  WRITE("Letters: \x91\x9b\x86 \x92\x9d\x8f  sharp s: \xE1");

  GOTOXY(3, 7);
  WRITE("\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF  \xC9\xCD\xCD\xCD\xCD\xBB");
  GOTOXY(3, 8);
  WRITE("\xB3 box    \xB3  \xBA\xB0\xB1\xB2\xDB\xBA");
  GOTOXY(3, 9);
  WRITE("\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9  \xC8\xCD\xCD\xCD\xCD\xBC");

  GOTOXY(1, 11);
  WRITE("Type a line: ");
  READLN(LINIE);
  WRITELN("You typed: [" + LINIE + "]");
  WRITE("Another line: ");
  READLN(LINIE);
  WRITELN("Second: [" + LINIE + "]");
}

}  // namespace

int main(int argc, char** argv) {
  return kit::main(argc, argv, DEMO);
}
