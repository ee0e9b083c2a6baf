// MARUNE reads one week of the board's log and reports the downloads: a report to the
// sysop and a notice to each downloading user, both as mail for the board to import, and
// then advances the week counter. The whole state of a run lives in one Marune object.
#pragma once

#include <array>

#include "import_file.hpp"
#include "utility.hpp"

namespace marune {

using kit::BoundedText;
using kit::Integer;
using kit::LongInt;
using kit::Text;

// Channels 0 to 99 have an entry in the channel tables.
constexpr int kChannels = 100;

// 32-bit counters wrap like the 16-bit ones, without undefined behaviour.
inline void count_up(LongInt& n) {
  n = static_cast<LongInt>(static_cast<uint32_t>(n) + 1u);
}

struct Marune {
  // Start-up and run order (startup.cpp).
  void main();
  void HELP_TEKST();  // the help text's lines into HELPTEKST
  void HELP();        // the help screen of "/?"
  void OPTIONS();     // -h, --help, --version, -n, --dry-run, and any other "-" word refused
  void CHECK_ID();    // a dry run: would the week file take its rewrite? (nothing is made)
  void DRY_END();     // a dry run: the status of the real run, and why it would stop

  // Settings file and week file (settings.cpp).
  void LAES_CFG();
  void LAES_VAERDI();  // the next settings value, past its comment lines, into IB
  void FIND_LOG();     // the log under the Linux board's names, where the DOS name is absent
  void UDSKRIV_ID();   // the next week's number into the week file opened early

  // Log scan and report (scan.cpp).
  void TAEL_ID();
  void TAG_CONNECT();    // a connect line: the call sign and port of its channel
  void TAG_DOWNLOAD();   // a download line of the kind CMD, file text from FILCOL
  bool SAMME_YGET();     // a DYGET line that repeats the YD line just before it
  void SKRIV_TOTALER();  // the report's closing lines
  bool I_TABEL() const { return NUMBER >= 0 && NUMBER < kChannels; }
  // The entries of channel NUMBER; empty for a channel outside the tables.
  const BoundedText<8>& CALL() const { return I_TABEL() ? CONNECT[NUMBER] : INGEN_CALL; }
  const BoundedText<9>& PORT() const { return I_TABEL() ? CHANNEL[NUMBER] : INGEN_PORT; }

  // Download notices (notice.cpp).
  void SEND_MAILBACK();

  Text VERNR;
  Text VERDATE;
  Text HEADER;
  Text TESTER;
  bool DRYRUN = false;      // -n, --dry-run: the messages on standard output, no file written
  kit::ProgramEnd DRYSTOP;  // a dry run: the first stop a real run would meet
  static constexpr int kHelpRows = 19;
  std::array<Text, kHelpRows> HELPTEKST;  // the help's rows 1 to 19; row 20 is the bell

  // Settings, by their place in the settings file.
  Text BBS;
  Text SYSOP;
  Text MAIL;
  Text ROUTE;
  Text POSTFIL;
  Text YAPPFIL;
  Text CHANA, CHANB, CHANC, CHAND, CHANE, CHANF, CHANG, CHANH, CHANI, CHANJ;

  // The week.
  Text NYFIL;
  Integer LOGNR = 0;
  kit::FileName IDFIL;  // the names are composed whole, not cut at 255
  kit::FileName LOGFIL;
  Text CFGFIL = "marune.cfg";
  bool LINUXLOG = false;  // the log was found under the Linux board's name

  // The scan.
  Text IB;
  Integer NUMBER = 0;
  std::array<BoundedText<8>, kChannels> CONNECT;
  std::array<BoundedText<9>, kChannels> CHANNEL;
  const BoundedText<8> INGEN_CALL{};
  const BoundedText<9> INGEN_PORT{};
  Integer ZGETNR = 0;
  Integer YGETNR = 0;
  Integer BGETNR = 0;
  Integer XGETNR = 0;
  Integer YDNR = 0;
  LongInt CONNUMBER = 0;
  LongInt LINIE = 0;
  Text DATO;
  Text TID;
  Text FIL;
  BoundedText<4> CMD;  // the command text of the current download
  Integer FILCOL = 0;  // where its file text starts
  // The YD line just before the current line, if it was one (Linux board's logs).
  bool FORRIGE_YD = false;
  Integer YD_KANAL = 0;
  BoundedText<12> YD_FIL;  // its file text as the report shows it, upper-cased

  kit::LineFile CFG;
  kit::LineFile IDF;
  kit::LineFile LOG;
  kit::ImportFile YAPP;  // the report; open from the scan's start to the end of the run
  kit::ImportFile POST;  // the notices
};

// The program's body: one Marune on the heap, run from start to end.
void run();

}  // namespace marune
