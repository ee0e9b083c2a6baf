// MARUNE reads one week of the board's log and reports the downloads: a report to the
// sysop and a notice to each downloading user, both as mail for the board to import, and
// then advances the week counter. On the Linux board it reads every finished log from
// where the last run stopped, as its state file says. The whole state of a run lives in
// one Marune object.
#pragma once

#include <array>
#include <string_view>

#include "import_file.hpp"
#include "log_names.hpp"
#include "os_file.hpp"
#include "run_lock.hpp"
#include "utility.hpp"

namespace marune {

using kit::BoundedText;
using kit::Integer;
using kit::LongInt;
using kit::Text;

// Channels 0 to 99 have an entry in the channel tables.
constexpr int kChannels = 100;

using board::kWeekLogs;
using board::kWeeks;

// What a run knows of one of the board's logs.
struct Ugelog {
  bool FINDES = false;  // in the folder now, as NU shows it
  kit::os::FileIdentity NU;
  bool KENDT = false;  // read before: the file it was then, and how far it was read
  unsigned long long DEV = 0;
  unsigned long long INODE = 0;
  long long LAEST = 0;
};

// 32-bit counters wrap like the 16-bit ones, without undefined behaviour.
inline void count_up(LongInt& n) {
  n = static_cast<LongInt>(static_cast<uint32_t>(n) + 1u);
}

struct Marune {
  // Start-up and run order (startup.cpp).
  void main();
  void HELP_TEKST();  // the help text's lines into HELPTEKST
  void HELP();        // the help screen of "/?"
  void OPTIONS();     // -h, --help, --version, -n, --dry-run; any other "-" word refused
  // One run at a time: locks what the run knows of so far, or stops.
  void EN_AD_GANGEN();
  void CHECK_ID();  // a dry run: would the week and state files take their rewrite?
  void DRY_END();   // a dry run: the status of the real run, and why it would stop

  // Settings file and week file (settings.cpp).
  void LAES_CFG();
  void LAES_VAERDI();  // the next settings value, past its comment lines, into IB
  void UDSKRIV_ID();   // the next week's number into the week file opened early

  // The Linux board's logs and the state file (logs.cpp).
  void FIND_LOG();      // where the DOS name is absent: which of the board's logs to read
  bool FOERSTE_GANG();  // no state file yet: the week in the week file, older logs as read
  void NYE_LINJER();    // the finished logs that hold more than the state file says was read
  void LAES_POS();      // the state file into UGELOGS
  void AABN_LOG();      // opens LOGFIL, or the next of the board's logs where reading goes on
  bool NAESTE_LOG();    // notes how far the board's log was read; opens the next, if any
  void INTET_NYT();     // nothing new to report
  void UDSKRIV_POS();   // the state file, after the report and the notices are published
  kit::FileName LOGNAVN(int place) const;
  // A first run: where the recent records of a log that the board re-used begin.
  void UGENS_START(int place);

  // Log scan and report (scan.cpp).
  void TAEL_ID();
  void LAES_LOG();       // the open log from where it stands to its end
  void HENT_IB();        // the current line into IB
  void VIS_LINIE();      // the line count on the screen, where it is behind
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
  void FORBERED_MAILBACK();  // the notice's fixed lines, laid out once per run

  Text VERNR;
  Text VERDATE;
  Text HEADER;
  Text TESTER;
  bool DRYRUN = false;      // -n or --dry-run: the run writes no file, only standard output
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
  bool LINUXLOG = false;  // the Linux board's logs are read: no DOS name for the week
  // This run rewrites the week file and, on the Linux board, the state file (not on TEST).
  bool OPDATER = false;

  // The Linux board's logs.
  kit::FileName POSFIL;  // the state file, beside the week file
  kit::FileName LOGDIR;  // the logs' folder
  bool FOERSTE = false;  // no state file yet
  int NU_LOG = -1;       // the place of the log the board writes now
  std::array<Ugelog, kWeekLogs> UGELOGS;
  std::array<int16_t, kWeekLogs> RAEKKE;  // the places of the logs to read, oldest first
  int ANTRAEKKE = 0;
  int LOGI = 0;  // RAEKKE's index of the log being read
  kit::os::FileIdentity LOG_ID;

  // The scan.
  Text IB;
  std::string_view LINJEN;  // the current line, where it lies (until the next read)
  char KORT[18] = {};       // a line too short for the columns tested, filled with zeros
  Integer NUMBER = 0;
  std::array<BoundedText<8>, kChannels> CONNECT;
  std::array<BoundedText<9>, kChannels> CHANNEL;
  const BoundedText<8> INGEN_CALL{};
  const BoundedText<9> INGEN_PORT{};
  // The download counts are 32-bit: a busy week passes 32767.
  LongInt ZGETNR = 0;
  LongInt YGETNR = 0;
  LongInt BGETNR = 0;
  LongInt XGETNR = 0;
  LongInt YDNR = 0;
  LongInt CONNUMBER = 0;
  LongInt LINIE = 0;
  LongInt VIST_LINIE = 0;  // the line count the screen shows
  Text DATO;
  Text TID;
  Text FIL;
  BoundedText<4> CMD;  // the command text of the current download
  Integer FILCOL = 0;  // where its file text starts
  // The YD line just before the current line, if it was one (Linux board's logs).
  bool FORRIGE_YD = false;
  Integer YD_KANAL = 0;
  BoundedText<12> YD_FIL;  // its file text as the report shows it, upper-cased

  kit::RunLock LAAS;  // held from before the settings are read to the end of the run
  kit::LineFile CFG;
  kit::LineFile IDF;
  kit::LineFile LOG;
  kit::LineFile POS;
  board::ImportFile YAPP;  // the report; open from the scan's start to the end of the run
  board::ImportFile POST;  // the notices
  // The notice's fixed lines: after the first line, after "Hello", and after the date.
  board::ImportFile::Block MAIL_HOVED;
  board::ImportFile::Block MAIL_MIDTE;
  board::ImportFile::Block MAIL_HALE;
};

// The program's body: one Marune on the heap, run from start to end.
void run();

}  // namespace marune
