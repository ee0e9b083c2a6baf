// The ID file's three passes: count the entries, load the last 600, rewrite the last
// MAX_LINES under a fresh header.
#include <algorithm>

#include "tessil.hpp"

namespace tessil {

using namespace kit;

// Both reading passes begin alike: a fresh screen with the title, the file opened, and the
// name of the file being read.
void Tessil::open_for_reading() {
  CLRSCR();
  GOTOXY(1, 1);
  WRITELN(HEADER);
  ID.open_read(IDFIL);
  GOTOXY(15, 15);
  WRITE("Reading file : ");
  WRITE(IDFIL.view());
}

// A line that lies whole in the buffer is looked at there. The count is counted for every
// entry but goes to the screen only where something can look at it: before a read that
// needs the file (where a terminal may draw a frame) and at the end.
void Tessil::TAEL_ID() {
  open_for_reading();
  int slot = static_cast<int>(ANTID % kSlots);
  for (;;) {
    long long at = ID.offset();
    std::string_view line;
    if (!ID.read_buffered(line, line_start_.capacity)) {
      show_count();
      if (ID.eof()) break;
      ID.read_line(line_start_);
      line = line_start_.view();
    }
    if (is_comment_line(line)) continue;
    entry_offsets_[slot] = at;
    if (++slot == kSlots) slot = 0;
    ++ANTID;
  }
  show_count();
  counted_known_ = ID.identity(counted_identity_);
  ID.close();
}

// The count on the screen, where it is behind.
void Tessil::show_count() {
  if (shown_count_ == ANTID) return;
  shown_count_ = ANTID;
  // The screen's figures are 32-bit: a larger count shows as their largest.
  SHOW_FIGURE(15, 17,
              "Number of ID : ", static_cast<LongInt>(std::min<long long>(ANTID, INT32_MAX)), 6);
}

void Tessil::go_to_first_kept() {
  if (ANTID <= kSlots) return;
  kit::os::FileIdentity now;
  if (counted_known_ && ID.identity(now) && now == counted_identity_ &&
      ID.seek(entry_offsets_[(ANTID - kSlots) % kSlots]))
    return;
  // Pass over the entries that cannot survive, each with the comment lines before it.
  // The file may have shrunk since it was counted, so the skip stops at its end.
  for (TEST = kSlots + 1; TEST <= ANTID && !ID.eof(); ++TEST) {
    do {
      ID.read_line(line_start_);
    } while (is_comment_line(line_start_) && !ID.eof());
  }
}

void Tessil::LAES_ID() {
  open_for_reading();
  go_to_first_kept();
  TEST = 0;
  while (!ID.eof()) {
    ID.read_line(IB);
    if (is_comment_line(IB)) continue;
    // More entries than counted: the file grew since the count. Keep the newest 600.
    if (TEST == kSlots) {
      std::move(IDMASK.begin() + 1, IDMASK.end(), IDMASK.begin());
      --TEST;
    }
    ++TEST;
    IDMASK[TEST - 1] = IB;
  }
  ID.close();
}

void Tessil::UDSKRIV() {
  // Through a temporary file: a full disk or a stop before the close leaves the old file
  // whole instead of half written.
  ID.open_replace(IDFIL);
  ID.writeln("#  This a Id file for Brannox made by Vostik\\Hadrel");
  ID.write("#  This a ID file Made by TESSIL ");
  ID.writeln(VERNR);
  START = static_cast<Integer>(TEST - MAX_LINES + 1);
  if (START < 1) START = 1;
  for (TEST1 = START; TEST1 <= TEST; ++TEST1) {
    SHOW_FIGURE(15, 17, "Writing of ID : ", TEST1 - START + 1, 6);
    ID.writeln(IDMASK[TEST1 - 1]);
  }
  ID.close();
}

}  // namespace tessil
