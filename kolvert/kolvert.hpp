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
  std::array<Text, kHelpRows> HELPTEKST;  // one table for the help screen and --help
  Text NYFIL;                             // the answer to the file-name question
  Text SVAR;                              // the command answer, upper-cased
  Integer TEST = 0;  // on the table screen: the number of the next entry to show

  Text SWAP1;  // To field, swapped from
  Text SWAP2;  // To field, swapped to
  Text SWAP3;  // BBS field, swapped from
  Text SWAP4;  // BBS field, swapped to
  Integer NUMBER = 0;
  // The code of a failed save that no successful save has followed yet; a quit ends the
  // run with it, so that a script piping the keys still sees the failure.
  Integer SAVE_ERROR = 0;
  Text SAVE_MESSAGE;  // what the failed save shows on the table screen

  // Start-up and command loop.
  void MAIN();
  void COMMAND_LOOP();
  void HELP_TEKST();  // the help text's rows 1 to 18 into HELPTEKST
  void HELP_SCREEN();
  void OPTIONS();  // -h, --help and --version; other words are file names
  void QUIT();

  // The swap-exception file.
  void INDLAES_CFG();
  void UDSKRIV();
  // The save command: UDSKRIV, or on a failure the file as it was, the table kept, the
  // failure shown on the table screen and said on standard error.
  void SAVE();
  void SHOW_SAVE_FAILURE();

  // The table screen.
  void SCREEN_LAYOUT();
  void UDSKRIV_SCR();
  void RED_BAR();
  void TITLE_BAR();
  void SHOW_PAGE();
  void COMMAND_PROMPT();

  // The commands that change the table.
  void ADD_CFG();
  void EDIT_CFG();
  void DELETE_CFG();
  // Reads the entry number into NUMBER; false when the answer is no number of 16 bits.
  bool READ_NUMBER();
  // The entry made of the four prepared answers, 27 characters.
  Entry COMPOSE() const;
};

// The program: builds the state once and runs it.
void body();

}  // namespace kolvert
