// The table screen: its frame, the entries 30 to a page, and the command prompt.
#include "kolvert.hpp"

namespace kolvert {
namespace {

const char* const kColumnTitles = "     To Field      BBS Field";
const char* const kColumnNames = "No.  From   To     From   To";
const char* const kPrompt = "Enter (E=Edit), (S=Save), (D=Del), (A=Add), (Q=Quit) ";
const char* const kNextPageHint = ", (N=Next Page)";

Text repeated(char c, int n) {
  Text t;
  for (int i = 0; i < n; ++i)
    t.append(static_cast<kit::Byte>(c));
  return t;
}

bool accepted(const Text& answer) {
  return answer == "E" || answer == "S" || answer == "D" || answer == "N" || answer == "A" ||
         answer == "Q";
}

}  // namespace

// Row 1 as a red bar, white on red, the cursor at its start for the title.
void Kolvert::red_bar() {
  kit::TEXTCOLOR(kit::WHITE);
  kit::TEXTBACKGROUND(kit::RED);
  kit::GOTOXY(1, 1);
  kit::WRITE(kit::FIELD("", 80));
  kit::WRITELN();
  kit::GOTOXY(1, 1);
}

// The red bar holding the title, on every full screen but the help screen.
void Kolvert::title_bar() {
  red_bar();
  kit::WRITELN(HEADER);
}

void Kolvert::SCREEN_LAYOUT() {
  kit::TEXTBACKGROUND(kit::BLUE);
  kit::CLRSCR();
  title_bar();
  kit::TEXTCOLOR(kit::YELLOW);
  kit::TEXTBACKGROUND(kit::BLUE);
  kit::GOTOXY(2, 3);
  kit::WRITE(kColumnTitles);
  kit::GOTOXY(39, 3);
  kit::WRITE(kColumnTitles);
  kit::GOTOXY(2, 4);
  kit::WRITE(kColumnNames);
  kit::GOTOXY(39, 4);
  kit::WRITE(kColumnNames);
  kit::GOTOXY(1, 5);
  kit::WRITE(repeated('-', 77));
}

// Shows up to 30 entries from number TEST on, in two columns of 15 rows, and leaves TEST
// at the next entry to show.
void Kolvert::show_page() {
  for (Integer i = 1; i <= kPageSize && TEST <= ANTCFG; ++i, ++TEST) {
    if (i <= 15) {
      kit::GOTOXY(3, i + 5);
    } else {
      kit::GOTOXY(40, i - 10);
    }
    const Entry& e = CFGMASK[TEST];
    kit::WRITE(kit::NUM(TEST, 2) + "=" + kit::COPY(e, 15, 6) + "@" + kit::COPY(e, 1, 6) + "  " +
               kit::COPY(e, 22, 6) + "@" + kit::COPY(e, 8, 6));
  }
}

// Every page after the first exists only when there are more than 30 entries, so the hint
// stands wherever there is more than one page.
void Kolvert::command_prompt() {
  kit::GOTOXY(3, 23);
  kit::WRITE(kPrompt);
  if (ANTCFG > kPageSize) kit::WRITE(kNextPageHint);
  kit::READLN(SVAR);
  SVAR = kit::UPPERCASE(SVAR);
}

void Kolvert::UDSKRIV_SCR() {
  SVAR.clear();
  SCREEN_LAYOUT();
  TEST = 1;
  show_page();
  for (;;) {
    command_prompt();
    if (!accepted(SVAR)) continue;
    if (SVAR == "N" && TEST <= ANTCFG) {
      SVAR.clear();
      SCREEN_LAYOUT();
      show_page();
      continue;
    }
    return;
  }
}

}  // namespace kolvert
