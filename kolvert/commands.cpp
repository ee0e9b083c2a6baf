// The commands that change the table: add an entry at the end, rewrite one, delete one.
#include "kolvert.hpp"

namespace kolvert {
namespace {

// A field answer padded with six blanks (the "*" only guards the padding) and upper-cased;
// its first six characters are the field.
void prepare(Text& answer) {
  answer = kit::UPPERCASE(answer + "      *");
}

// Reads a field answer at (col, row); an empty one takes the given current value.
void read_field(Text& answer, int col, int row, const Text& current) {
  kit::GOTOXY(col, row);
  kit::READLN(answer);
  if (answer.empty()) answer = current;
  prepare(answer);
}

// An entry whose line begins like a comment or like the end marker would be passed over
// by the next load, and Brannox stops reading at a "***" line.
bool hides_entry(const Text& field) {
  return field[1] == '#' || kit::COPY_VIEW(field, 1, 3) == "***";
}

// The field saved in columns 1 to 6: asked again, with the reason on row 24 where the
// save's notices stand, until it no longer hides its entry. The current value is shown
// again for the new answer.
void read_first_field(Text& answer, int col, int row, const Text& current) {
  constexpr std::string_view kWhy = "Begins with # or ***: the entry would be lost";
  read_field(answer, col, row, current);
  if (!hides_entry(answer)) return;
  do {
    kit::GOTOXY(80 - static_cast<int>(kWhy.size()), 24);
    kit::WRITE(kWhy);
    kit::GOTOXY(col, row);
    kit::CLREOL();
    kit::WRITE(current);
    read_field(answer, col, row, current);
  } while (hides_entry(answer));
  kit::GOTOXY(1, 24);
  kit::CLREOL();
}

}  // namespace

Entry Kolvert::compose_entry() const {
  return kit::COPY(SWAP2, 1, 6) + " " + kit::COPY(SWAP4, 1, 6) + " " + kit::COPY(SWAP1, 1, 6) +
         " " + kit::COPY(SWAP3, 1, 6);
}

bool Kolvert::read_entry_number() {
  kit::NumberRead n = kit::READ_NUMBER();
  if (!n.ok || !kit::fits_integer(n.value)) return false;
  NUMBER = static_cast<Integer>(n.value);
  return true;
}

void Kolvert::ADD_CFG() {
  kit::TEXTBACKGROUND(kit::GREEN);
  kit::CLRSCR();
  title_bar();
  kit::TEXTCOLOR(kit::RED);
  kit::TEXTBACKGROUND(kit::GREEN);
  if (ANTCFG == kMaxEntries) {
    kit::GOTOXY(5, 9);
    kit::WRITELN("No more room for new CFG Entryes,");
    kit::GOTOXY(5, 10);
    kit::WRITELN("please delete some to get room again");
    kit::GOTOXY(5, 12);
    kit::WRITELN("please press ENTER to continue.");
    kit::READLN();
    return;
  }
  SWAP1 = SWAP2 = SWAP3 = SWAP4 = Text();
  kit::GOTOXY(5, 5);
  kit::WRITE("Add as CFG number : ");
  kit::WRITELN(kit::NUM(ANTCFG + 1));
  kit::GOTOXY(5, 7);
  kit::WRITELN("To Field   Swap from        Swap to");
  kit::GOTOXY(5, 9);
  kit::WRITELN("BBS Field  Swap from        Swap to");
  const Text none{};
  read_field(SWAP1, 26, 7, none);
  read_first_field(SWAP2, 41, 7, none);
  read_field(SWAP3, 26, 9, none);
  read_field(SWAP4, 41, 9, none);
  if (SWAP1[1] == ' ' && SWAP2[1] == ' ' && SWAP3[1] == ' ' && SWAP4[1] == ' ') return;
  ++ANTCFG;
  CFGMASK[ANTCFG] = compose_entry();
}

void Kolvert::EDIT_CFG() {
  kit::TEXTCOLOR(kit::RED);
  SWAP1 = SWAP2 = SWAP3 = SWAP4 = Text();
  kit::GOTOXY(3, 23);
  kit::WRITE("Witch Number will you like to Edit ? ");
  kit::CLREOL();
  if (!read_entry_number() || NUMBER < 1 || NUMBER > ANTCFG) return;

  kit::TEXTBACKGROUND(kit::LIGHTGRAY);
  kit::CLRSCR();
  title_bar();
  kit::TEXTCOLOR(kit::YELLOW);
  kit::TEXTBACKGROUND(kit::LIGHTGRAY);
  const Entry& e = CFGMASK[NUMBER];
  const Text from_to = kit::COPY(e, 15, 6), to_to = kit::COPY(e, 1, 6);
  const Text from_bbs = kit::COPY(e, 22, 6), to_bbs = kit::COPY(e, 8, 6);
  kit::GOTOXY(5, 7);
  kit::WRITELN("To Field   Swap from " + from_to + " Swap to " + to_to);
  kit::GOTOXY(5, 9);
  kit::WRITELN("BBS Field  Swap from " + from_bbs + " Swap to " + to_bbs);
  read_field(SWAP1, 26, 7, from_to);
  read_first_field(SWAP2, 41, 7, to_to);
  read_field(SWAP3, 26, 9, from_bbs);
  read_field(SWAP4, 41, 9, to_bbs);
  CFGMASK[NUMBER] = compose_entry() + "*";
}

void Kolvert::DELETE_CFG() {
  kit::TEXTCOLOR(kit::WHITE);
  kit::GOTOXY(3, 23);
  kit::WRITE("Witch Number will you like to delete ? ");
  kit::CLREOL();
  if (!read_entry_number() || NUMBER <= 0 || NUMBER > ANTCFG) return;
  for (Integer i = NUMBER + 1; i <= ANTCFG; ++i)
    CFGMASK[i - 1] = CFGMASK[i];
  CFGMASK[ANTCFG].clear();
  --ANTCFG;
}

}  // namespace kolvert
