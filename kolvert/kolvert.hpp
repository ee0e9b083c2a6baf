// KOLVERT: the editor of Brannox's swap-exception table. The whole program state lives in
// one object; its procedures take no arguments and work on that state.
#pragma once

#include <array>

#include "utility.hpp"

namespace kolvert {

using kit::BoundedText;
using kit::Integer;
using kit::Text;

// One swap exception: swapped-to To and BBS fields, swapped-from To and BBS fields, at
// columns 1, 8, 15 and 22, and a "*" at 28 on an entry the edit command wrote.
using Entry = BoundedText<28>;

struct Kolvert {
  static constexpr Integer kMaxEntries = 90;
  static constexpr Integer kPageSize = 30;

  // The swap-exception table: slots 1..ANTCFG hold the entries in file order (slot 0 unused).
  Entry CFGMASK[kMaxEntries + 1];
  Integer ANTCFG = 0;
  kit::FileName CFGFIL;  // the swap-exception file, fixed at start-up, used whole
  kit::LineFile CFG;
  Text IB;  // the loader's line

  Text VERNR;
  Text VERDATE;
  Text HEADER;  // the title line on row 1 of every screen
  static constexpr int kHelpRows = 18;
  std::array<Text, kHelpRows> help_rows_;  // one table for the help screen and --help
  Text NYFIL;                              // the answer to the file-name question
  Text SVAR;                               // the command answer, upper-cased
  Integer TEST = 0;  // on the table screen: the number of the next entry to show

  Text SWAP1;  // To field, swapped from
  Text SWAP2;  // To field, swapped to
  Text SWAP3;  // BBS field, swapped from
  Text SWAP4;  // BBS field, swapped to
  Integer NUMBER = 0;
  // The code of a failed save that no successful save has followed yet; a quit ends the
  // run with it, so that a script piping the keys still sees the failure.
  Integer save_error_ = 0;
  Text save_message_;  // what the failed save shows on the table screen

  // Start-up and command loop.
  void main();
  void command_loop();
  void help_text();  // the help text's rows 1 to 18 into help_rows_
  void help_screen();
  void answer_options();  // -h, --help and --version; other words are file names
  void quit();

  // The swap-exception file.
  void INDLAES_CFG();
  void UDSKRIV();
  // The save command: UDSKRIV, or on a failure the file as it was, the table kept, the
  // failure shown on the table screen and said on standard error.
  void save();
  void show_save_failure();

  // The table screen.
  void SCREEN_LAYOUT();
  void UDSKRIV_SCR();
  void red_bar();
  void title_bar();
  void show_page();
  void command_prompt();

  // The commands that change the table.
  void ADD_CFG();
  void EDIT_CFG();
  void DELETE_CFG();
  // Reads the entry number into NUMBER; false when the answer is no number of 16 bits.
  bool read_entry_number();
  // The entry made of the four prepared answers, 27 characters.
  Entry compose_entry() const;
};

// The program: builds the state once and runs it.
void body();

}  // namespace kolvert
