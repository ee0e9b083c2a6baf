// TESSIL trims Brannox's ID file to its last entries, so that it does not grow without
// bound. The whole state of a run lives in one Tessil object.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utility.hpp"

namespace tessil {

using kit::BoundedText;
using kit::Integer;
using kit::LongInt;
using kit::Text;

// The most entries the table holds, and so the most a trim keeps.
constexpr int kSlots = 600;

// A line that begins with "#" and a blank is a comment; every other line is an entry.
inline bool is_comment_line(std::string_view line) {
  return line.size() >= 2 && line[0] == '#' && line[1] == ' ';
}
template <int N>
bool is_comment_line(const BoundedText<N>& line) {
  return is_comment_line(line.view());
}

struct Tessil {
  // Start-up: arguments or questions, the number check, then the three passes.
  void main();
  void help_text();  // the help text's rows 1 to 21 into help_rows_
  void help_screen();
  void answer_options();  // -h, --help and --version; other words are file names

  // The three passes over the ID file, run once each in this order.
  void TAEL_ID();           // count the entry lines
  void LAES_ID();           // load the last entries, 600 at most
  void UDSKRIV();           // rewrite the file with the last MAX_LINES of them
  void open_for_reading();  // the start both reading passes share
  void show_count();        // the count on the screen, where it is behind

  Text VERNR;
  Text VERDATE;
  Text HEADER;
  static constexpr int kHelpRows = 21;
  std::array<Text, kHelpRows> help_rows_;  // one table for the help screen and --help
  kit::FileName IDFIL;                     // used whole, however long
  Text NYFIL;
  Text IB;
  // The count pass and the skip look only at whether a line is a comment: its first two
  // characters, all that they read of it.
  BoundedText<2> line_start_;
  kit::LineFile ID;
  // Slots 1 to 600; slot n is IDMASK[n - 1].
  std::array<BoundedText<15>, kSlots> IDMASK;
  // 64 bits wide, so that a file of more than 2^31 entry lines (a few GiB) counts right;
  // TEST numbers the skipped entries up to ANTID, so it is as wide.
  long long ANTID = 0;
  long long shown_count_ = 0;  // the count the screen shows
  long long TEST = 0;
  Integer MAX_LINES = 0;
  Integer START = 0;
  Integer TEST1 = 0;
  Integer CODE = 0;

  // Where the entries begin, as the count pass found them: for the last 600 windows of 64
  // bytes that hold entries, where the window lies, how many entries came before it and a
  // bit for each entry that begins in it. With the file's identity as the count pass saw
  // it, the load pass goes straight to the first entry it keeps instead of reading up to it.
  struct Window {
    long long at;
    long long before;
    uint64_t entries;
  };
  std::array<Window, kSlots> windows_;  // a ring: the next at window_next_
  int window_next_ = 0;
  long long window_count_ = 0;
  long long first_kept_at_ = 0;
  kit::os::FileIdentity counted_identity_;
  bool counted_known_ = false;
  // The load pass's start: a seek to the first kept entry when the file is the one counted
  // and can seek, else the skip over the entries that cannot survive.
  void go_to_first_kept();
};

// The program's body: one Tessil on the heap, run from start to end.
void run();

}  // namespace tessil
