// MARUNE reads one week of the board's log and reports the downloads: a report to the
// sysop and a notice to each downloading user, both as mail for the board to import, and
// then advances the week counter. The whole state of a run lives in one Marune object.
#pragma once

#include <array>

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

// A CR or LF taken from the log must not start a new line in an import file, where a
// line such as "/EX" or "SP ..." would end or forge a message; it becomes a blank.
template <int N>
void blank_line_ends(BoundedText<N>& t) {
  for (int p = 1; p <= t.length(); ++p) {
    if (t[p] == 13 || t[p] == 10) t.set_char(p, ' ');
  }
}

struct Marune {
  // Start-up and run order (startup.cpp).
  void main();
  void HELP();

  // Settings file and week file (settings.cpp).
  void LAES_CFG();
  void LAES_VAERDI();  // the next settings value, past its comment lines, into IB
  void UDSKRIV_ID();   // rewrites the week file with the next week's number

  // Log scan and report (scan.cpp).
  void TAEL_ID();
  void TAG_CONNECT();    // a connect line: the call sign and port of its channel
  void TAG_DOWNLOAD();   // a download line of the kind CMD, file text from FILCOL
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

  kit::LineFile CFG;
  kit::LineFile IDF;
  kit::LineFile LOG;
  kit::LineFile YAPP;  // the report; open from the scan's start to the end of the run
  kit::LineFile POST;  // the notices
};

// The program's body: one Marune on the heap, run from start to end.
void run();

}  // namespace marune
