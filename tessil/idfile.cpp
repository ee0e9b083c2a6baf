// The ID file's three passes: count the entries, load the last 600, rewrite the last
// MAX_LINES under a fresh header.
#include <algorithm>
#include <bit>
#include <cstring>

#include "id_windows.hpp"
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

// The count pass counts the entries without looking at each line: a window of 64 bytes
// at a time, the lines that begin there (after an LF, or after a CR that no LF follows)
// are counted from its masks, less those that begin with "# ". For each window that holds
// entries it keeps where the window lies, how many entries came before it and where its
// entries begin, the last 600 such windows, so that the load pass can go straight to the
// first entry it keeps. The count goes to the screen only where something can look at it:
// before each read of the file (where a terminal may draw a frame) and at the end.
void Tessil::TAEL_ID() {
  open_for_reading();
  ID.ctrl_z_found_by_reader();
  bool after_lf = true;   // the byte before begins a line: the file's start, or an LF
  bool after_cr = false;  // the byte before is a CR, whose LF may follow
  // A "#" that began a line as its buffer's last byte: a comment if a blank comes next.
  bool hash_last = false;
  for (;;) {
    show_count();
    const long long start = ID.offset();
    const char* p;
    const char* end;
    if (!ID.next_bytes(p, end)) break;
    for (const char* base = p; base < end; base += 64) {
      const WindowMasks m = masks_of_64(base);
      size_t n = end - base < 64 ? static_cast<size_t>(end - base) : 64;
      if (m.ctrl_z) {
        // A Ctrl-Z ends the text: the window's bytes up to it are the last.
        const void* z = std::memchr(base, 26, n);
        if (z) {
          n = static_cast<size_t>(static_cast<const char*>(z) - base);
          ID.end_text_at(static_cast<const char*>(z));
          end = base + n;
        }
      }
      if (n == 0) break;
      const uint64_t valid = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
      const uint64_t cr = m.cr & valid, lf = m.lf & valid;
      const uint64_t first = after_lf || (after_cr && !(lf & 1));
      const uint64_t starts = ((lf << 1) | ((cr << 1) & ~lf) | first) & valid;
      uint64_t entries = starts & ~m.hash_blank;
      if (hash_last) {
        // The "#" before was a comment's: its entry, counted in the last window, goes.
        hash_last = false;
        if (base[0] == ' ') {
          --ANTID;
          const int last = window_next_ == 0 ? kSlots - 1 : window_next_ - 1;
          Window& w = windows_[last];
          w.entries &= ~(uint64_t{1} << (std::bit_width(w.entries) - 1));  // its last entry
          if (w.entries == 0) {
            window_next_ = last;
            --window_count_;
          }
        }
      }
      if (entries) {
        windows_[window_next_] = {start + (base - p), ANTID, entries};
        if (++window_next_ == kSlots) window_next_ = 0;
        ++window_count_;
        ANTID += bits_set(entries);
      }
      after_lf = lf >> (n - 1) & 1;
      after_cr = cr >> (n - 1) & 1;
      // The 65th byte the last window of a buffer read for its "# " is none of the file's.
      if (base + n == end && base[n - 1] == '#' && (starts >> (n - 1) & 1)) hash_last = true;
    }
    ID.taken_to(end);
  }
  show_count();
  first_kept_at_ = 0;
  if (ANTID > kSlots) {
    // The first entry kept, numbered from 0, lies in the last window whose entries before
    // it are at most its number.
    const long long first = ANTID - kSlots;
    const long long kept = std::min<long long>(window_count_, kSlots);
    for (long long back = 1; back <= kept; ++back) {
      const Window& w = windows_[(window_next_ - back + kSlots) % kSlots];
      if (w.before > first) continue;
      uint64_t bits = w.entries;
      for (long long k = w.before; k < first; ++k)
        bits &= bits - 1;
      first_kept_at_ = w.at + std::countr_zero(bits);
      break;
    }
  }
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
  if (counted_known_ && ID.identity(now) && now == counted_identity_ && ID.seek(first_kept_at_))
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
