// The Linux board's logs: which of them a run reads and from where, and the state file
// that keeps, for each log, the file it was and how far it has been read.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>

#include "clock.hpp"
#include "file_time.hpp"
#include "folder.hpp"
#include "marune.hpp"
#include "week.hpp"

namespace marune {

using namespace kit;

namespace {

constexpr long long kDayNs = 86400LL * 1000000000LL;

// The same file (device and inode) that has not shrunk is read on from where the last
// run stopped; any other is a new file, read from its start.
long long resume_at(const Ugelog& l, const os::FileIdentity& id) {
  bool same = l.KENDT && l.DEV == id.device && l.INODE == id.inode && id.size >= l.LAEST;
  return same ? l.LAEST : 0;
}

// One of the folder's names; the logs among them are noted with their identity.
void take_name(const char* name, void* ctx) {
  Marune& m = *static_cast<Marune*>(ctx);
  int p = board::place_of_log_name(name);
  if (p < 0) return;
  Ugelog& l = m.UGELOGS[p];
  l.FINDES = FILE_IDENTITY(m.LOGNAVN(p).view(), l.NU);
}

template <typename N>
bool parse_number(std::string_view& rest, N& out) {
  while (!rest.empty() && rest.front() == ' ')
    rest.remove_prefix(1);
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
  if (ec != std::errc() || end == rest.data()) return false;
  rest.remove_prefix(static_cast<size_t>(end - rest.data()));
  return true;
}

}  // namespace

FileName Marune::LOGNAVN(int p) const {
  return board::log_name(LOGDIR, p);
}

// A station whose log for the week has the DOS name is read as it always was. Otherwise
// the board's logs are fbblogYY.WW in the same folder (IB), by the board's week rule;
// every log but the one it writes now is finished. Where no log can be chosen, LOGFIL
// keeps the DOS name and its open stops the run.
void Marune::FIND_LOG() {
  long long t = 0;
  if (FILE_TIME(LOGFIL.view(), t)) return;
  LOGDIR = IB;
  if (!LIST_FOLDER(LOGDIR.view(), take_name, this)) return;
  const board::Week now = board::week_at(NOW());
  NU_LOG = board::log_place(now.yy, now.ww);
  FOERSTE = !FILE_TIME(POSFIL.view(), t);
  if (FOERSTE) {
    // With no log of the week at all, the DOS name's open stops the run as it did.
    if (!FOERSTE_GANG()) return;
  } else {
    LAES_POS();
    NYE_LINJER();
  }
  LINUXLOG = true;
  // In the order the board wrote them; a log's last record is the newest in it.
  std::sort(RAEKKE.begin(), RAEKKE.begin() + ANTRAEKKE, [this](int a, int b) {
    long long ta = UGELOGS[a].NU.mtime_ns, tb = UGELOGS[b].NU.mtime_ns;
    return ta != tb ? ta < tb : a < b;
  });
  if (ANTRAEKKE == 0) return;
  LOGFIL = LOGNAVN(RAEKKE[0]);
  // The report names the week of the newest log read, and the week file the one after.
  LOGNR = static_cast<Integer>(board::week_of_place(RAEKKE[ANTRAEKKE - 1]));
}

// Without a state file the week in the week file is reported as it always was: the
// newest log of that number and, where the board split the week at a year end, the
// other year's log of that number written within 14 days before it (the two halves of a
// week 52, or a Dec 31 and a two-week week 1); a log the board still writes waits. Every
// log older than those was reported by the runs before, and counts as read; newer ones
// are left for the next run.
bool Marune::FOERSTE_GANG() {
  if (LOGNR < 1 || LOGNR > kWeeks) return false;
  long long newest = LLONG_MIN;
  for (int yy = 0; yy < 100; ++yy) {
    const Ugelog& l = UGELOGS[board::log_place(yy, LOGNR)];
    if (l.FINDES) newest = std::max(newest, l.NU.mtime_ns);
  }
  if (newest == LLONG_MIN) return false;
  long long oldest = LLONG_MAX;
  for (int yy = 0; yy < 100; ++yy) {
    int p = board::log_place(yy, LOGNR);
    const Ugelog& l = UGELOGS[p];
    if (!l.FINDES || p == NU_LOG || l.NU.mtime_ns < newest - 14 * kDayNs) continue;
    RAEKKE[ANTRAEKKE++] = static_cast<int16_t>(p);
    oldest = std::min(oldest, l.NU.mtime_ns);
  }
  if (ANTRAEKKE == 0) return true;
  for (int p = 0; p < kWeekLogs; ++p) {
    Ugelog& l = UGELOGS[p];
    if (!l.FINDES) continue;
    if (l.NU.mtime_ns >= oldest) {
      UGENS_START(p);
      continue;
    }
    l.KENDT = true;
    l.DEV = l.NU.device;
    l.INODE = l.NU.inode;
    l.LAEST = l.NU.size;
  }
  return true;
}

// A log that the first run reads, or leaves for the next, may also hold a year-old week
// of the same name (the board appends to a file that exists): its recent records begin
// at the first line dated (MMDD) with one of the days the board wrote under that name in
// the two weeks up to the file's last change. What lies before that line counts as read.
// A log without such a line is read whole.
void Marune::UGENS_START(int p) {
  Ugelog& l = UGELOGS[p];
  const std::time_t last = static_cast<std::time_t>(l.NU.mtime_ns / 1000000000LL);
  char days[14][5] = {};
  int n = 0;
  for (int back = 0; back < 14; ++back) {
    const std::time_t t = last - back * 86400;
    const std::tm* d = std::localtime(&t);
    if (!d || !(board::week_of_date(d->tm_year + 1900, d->tm_mon + 1, d->tm_mday) ==
                board::Week{board::year_of_place(p), board::week_of_place(p)}))
      continue;
    const int mm = d->tm_mon + 1, dd = d->tm_mday;
    const char mmdd[5] = {static_cast<char>('0' + mm / 10), static_cast<char>('0' + mm % 10),
                          static_cast<char>('0' + dd / 10), static_cast<char>('0' + dd % 10), 0};
    std::memcpy(days[n++], mmdd, sizeof mmdd);
  }
  LOG.open_read(LOGNAVN(p));
  while (!LOG.eof()) {
    const long long at = LOG.offset();
    LOG.read_line(IB);
    for (int i = 0; i < n; ++i) {
      if (COPY_VIEW(IB, 1, 4) != days[i]) continue;
      if (at > 0 && LOG.identity(LOG_ID)) {
        l.KENDT = true;
        l.DEV = LOG_ID.device;
        l.INODE = LOG_ID.inode;
        l.LAEST = at;
      }
      LOG.close();
      return;
    }
  }
  LOG.close();
}

// With a state file: every finished log that holds more than was read of it.
void Marune::NYE_LINJER() {
  for (int p = 0; p < kWeekLogs; ++p) {
    const Ugelog& l = UGELOGS[p];
    if (l.FINDES && p != NU_LOG && l.NU.size > resume_at(l, l.NU))
      RAEKKE[ANTRAEKKE++] = static_cast<int16_t>(p);
  }
}

// The state file: comment lines ("#") and lines "fbblogYY.WW device inode offset".
void Marune::LAES_POS() {
  POS.open_read(POSFIL);
  while (!POS.eof()) {
    POS.read_line(IB);
    std::string_view line = IB.view();
    if (line.empty() || line[0] == '#') continue;
    int p = board::place_of_log_name(line.substr(0, 11));
    std::string_view rest = line.size() > 11 ? line.substr(11) : std::string_view();
    Ugelog l;
    if (p < 0 || !parse_number(rest, l.DEV) || !parse_number(rest, l.INODE) ||
        !parse_number(rest, l.LAEST) || l.LAEST < 0 || !rest.empty()) {
      GOTOXY(15, 21);
      WRITELN("Error in state file " + POSFIL.str() + " (remove it to start over)");
      HALT(1);
    }
    Ugelog& u = UGELOGS[p];
    u.KENDT = true;
    u.DEV = l.DEV;
    u.INODE = l.INODE;
    u.LAEST = l.LAEST;
  }
  POS.close();
}

void Marune::AABN_LOG() {
  FORRIGE_YD = false;
  if (!LINUXLOG) {
    LOG.open_read(LOGFIL);
    return;
  }
  LOGFIL = LOGNAVN(RAEKKE[LOGI]);
  LOG.open_read(LOGFIL);
  if (!LOG.identity(LOG_ID)) LOG_ID = UGELOGS[RAEKKE[LOGI]].NU;
  long long from = resume_at(UGELOGS[RAEKKE[LOGI]], LOG_ID);
  if (from > 0) LOG.seek(from);
}

bool Marune::NAESTE_LOG() {
  if (!LINUXLOG) return false;
  Ugelog& l = UGELOGS[RAEKKE[LOGI]];
  l.FINDES = l.KENDT = true;
  l.DEV = LOG_ID.device;
  l.INODE = LOG_ID.inode;
  l.LAEST = LOG.offset();
  if (LOGI + 1 >= ANTRAEKKE) return false;
  LOG.close();
  ++LOGI;
  AABN_LOG();
  return true;
}

// A run with nothing to report changes nothing: no report, no notices, no new week.
void Marune::INTET_NYT() {
  std::string line = "Nothing new to report; the board now writes " + LOGNAVN(NU_LOG).str();
  GOTOXY(15, 15);
  WRITELN(line);
  STDERR_LINE("marune: " + line);
}

// Opened with the week file, before the scan; written after the publish.
void Marune::UDSKRIV_POS() {
  POS.writeln("# How far MARUNE has read each of the board's logs: name, device, inode, offset.");
  POS.writeln("# Remove this file to start over from the week in marune.id.");
  for (int p = 0; p < kWeekLogs; ++p) {
    const Ugelog& l = UGELOGS[p];
    if (!l.FINDES || !l.KENDT) continue;
    std::string line = LOGNAVN(p).str().substr(LOGDIR.length());
    line +=
        " " + std::to_string(l.DEV) + " " + std::to_string(l.INODE) + " " + std::to_string(l.LAEST);
    POS.writeln(line);
  }
  POS.close();
}

}  // namespace marune
