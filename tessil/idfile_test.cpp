#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "break.hpp"
#include "os_file.hpp"
#include "test_support.hpp"

namespace tessil {
namespace {

using kit::testing::ScratchDir;
using test::crlf;
using test::kHeader;
using test::Lines;
using test::numbered;
using test::run_tessil;
using test::trimmed;

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every entry and a comment line before it.
Lines with_comments(const Lines& entries) {
  Lines l;
  for (const std::string& e : entries)
    l.push_back("# note"), l.push_back(e);
  return l;
}

TEST(Trim, KeepsTheLastEntriesUnderAFreshHeader) {
  struct Case {
    const char* name;
    std::string file;
    const char* keep;
    Lines kept;
  } cases[] = {
      {"empty file", "", "600", {}},
      {"comment lines only", crlf({"# one", "# two"}), "10", {}},
      {"10 entries to 600", crlf(numbered(1, 10)), "600", numbered(1, 10)},
      {"exactly as many as kept", crlf(numbered(1, 25)), "25", numbered(1, 25)},
      {"1000 to 600", crlf(numbered(1, 1000)), "600", numbered(401, 1000)},
      {"1000 to 10", crlf(numbered(1, 1000)), "10", numbered(991, 1000)},
      {"601 after a comment", crlf(Lines{"# head"} + numbered(1, 601)), "600", numbered(2, 601)},
      {"comments before every skipped entry", crlf(with_comments(numbered(1, 700))), "600",
       numbered(101, 700)},
      {"hash forms",
       crlf({"#x", "# x", "#", " lead", "#\tt"}),
       "600",
       {"#x", "#", " lead", "#\tt"}},
      {"empty lines, also last", crlf({"a", "", "b", ""}), "600", {"a", "", "b", ""}},
      {"cut to 15",
       crlf({std::string(40, 'k'), std::string(300, 'm')}),
       "600",
       {std::string(15, 'k'), std::string(15, 'm')}},
      {"comments between kept entries",
       crlf({"a", "# c1", "b", "# c2", "c", "# end"}),
       "600",
       {"a", "b", "c"}},
      {"last line without line end", "a\r\nb", "600", {"a", "b"}},
      {"lone CR line ends", "a\rb\r", "600", {"a", "b"}},
      {"1 keeps the last", crlf(numbered(1, 50)), "1", {"e50"}},
      {"more than 16 bits of entries", crlf(numbered(1, 40000)), "600", numbered(39401, 40000)},
  };
  // With 601 entries the load pass can seek to entry_offsets_[(601 - 600) % 600], slot 1, where
  // entry 2 begins. With 40000 it is slot 39400 % 600 = 400, which by then holds the start of
  // entry 39401.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ScratchDir::write("SWP.ID", c.file);
    auto o = run_tessil({"SWP.ID", c.keep});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(ScratchDir::read("SWP.ID"), trimmed(c.kept));
    // The load pass's screen, with the rewrite's figure written over row 17.
    EXPECT_EQ(o.row(1), kHeader);
    EXPECT_EQ(o.row(15), "              Reading file : SWP.ID");
    if (c.kept.empty()) {
      // With no entries UDSKRIV shows no figure, so the cursor stays where the load pass left it:
      // column 15, plus 15 characters of label and 6 of SWP.ID. Row 17 is blank because that pass
      // cleared the screen.
      EXPECT_EQ(o.row(17), "");
      EXPECT_EQ(o.screen.wherex(), 15 + 21);
      EXPECT_EQ(o.screen.wherey(), 15);
    } else {
      EXPECT_EQ(o.row(17), "              Writing of ID : " +
                               kit::NUM(static_cast<kit::LongInt>(c.kept.size()), 6).str());
      EXPECT_EQ(o.screen.wherex(), 15 + 16 + 6);
      EXPECT_EQ(o.screen.wherey(), 17);
    }
  }
}

// A file past 2 GiB (past any 32-bit offset or size) trims like a small one: a sparse file
// whose hole ends in one long entry line, with the newest entries after it.
TEST(Trim, AFileOver2GiB) {
  ScratchDir dir;
  const std::string head = crlf(Lines{"# head"} + numbered(1, 3));
  const long long hole_end = (1LL << 31) + 4096;
  ScratchDir::write("SWP.ID", head);
  std::filesystem::resize_file("SWP.ID", static_cast<std::uintmax_t>(hole_end - 2));
  {
    std::ofstream f("SWP.ID", std::ios::binary | std::ios::app);
    f << "\r\n" << crlf(numbered(4, 8));
  }
  ASSERT_GT(std::filesystem::file_size("SWP.ID"), 1ULL << 31);
  auto o = run_tessil({"SWP.ID", "5"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.row(17), "              Writing of ID :      5");
  EXPECT_EQ(ScratchDir::read("SWP.ID"), trimmed(numbered(4, 8)));
}

// The header lines begin with "#" and a blank, so the second run passes over them as comments and
// writes them anew instead of keeping them as entries.
TEST(Trim, ASecondTrimWithTheSameNumberChangesNothing) {
  ScratchDir dir;
  ScratchDir::write("SWP.ID", crlf(with_comments(numbered(1, 800, "a long entry line number "))));
  ASSERT_EQ(run_tessil({"SWP.ID", "300"}).status, 0);
  std::string once = ScratchDir::read("SWP.ID");
  ASSERT_EQ(run_tessil({"SWP.ID", "300"}).status, 0);
  EXPECT_EQ(ScratchDir::read("SWP.ID"), once);
  EXPECT_EQ(once.size(), trimmed(Lines(300, std::string(15, 'x'))).size());
}

// The entries of a file as the kit reads its lines (CR LF, CR and LF each end one, a
// Ctrl-Z ends the text), each cut to 15: every line but those that begin with "# ".
Lines entries_of(std::string bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  Lines entries;
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find_first_of("\r\n", p);
    std::string line = bytes.substr(p, e == std::string::npos ? e : e - p);
    if (!line.starts_with("# ")) entries.push_back(line.substr(0, 15));
    if (e == std::string::npos) break;
    p = e + 1;
    if (bytes[e] == '\r' && p < bytes.size() && bytes[p] == '\n') ++p;
  }
  return entries;
}

// The count pass counts the lines of 64 bytes at a time from their masks. Lines of every
// kind placed across the edge of the 64 KiB buffer (a "#" last in it and its blank first
// in the next, a CR and its LF on either side), and a Ctrl-Z at every place of a window,
// give the entries the lines give.
TEST(Trim, EntriesAtEveryPlaceOfAWindowAndOnTheBufferEdge) {
  const size_t kEdge = 64 * 1024;
  std::string filler;
  for (int i = 0; filler.size() < kEdge; ++i)
    filler += "f" + std::to_string(100000 + i) + "\r\n";
  const std::string mixed = "e1\r\n# c\r\n#\r\n\r\ne2\re3\n# \r\n" + std::string(70, 'L') +
                            "\r\ne4\r\n#x\r\n# c2\r\n# c3\re5";
  struct Case {
    size_t gap;    // mixed begins this many bytes before the edge
    bool every_z;  // and a Ctrl-Z at each of its places, one at a time
  } cases[] = {{0, true},   {1, false}, {2, false},  {3, false}, {5, false}, {6, false},
               {10, false}, {11, true}, {63, false}, {64, true}, {65, false}};
  for (const Case& c : cases) {
    const std::string before = filler.substr(0, kEdge - c.gap);
    for (size_t z = c.every_z ? 0 : mixed.size() + 1; z <= mixed.size() + 1; ++z) {
      const std::string file =
          before + (z <= mixed.size() ? mixed.substr(0, z) + "\x1a" + mixed.substr(z) : mixed);
      SCOPED_TRACE("gap " + std::to_string(c.gap) + ", Ctrl-Z at " + std::to_string(z));
      Lines entries = entries_of(file);
      for (const char* keep : {"600", "4"}) {
        const size_t n = std::min<size_t>(std::stoul(keep), entries.size());
        ScratchDir dir;
        ScratchDir::write("SWP.ID", file);
        ASSERT_EQ(run_tessil({"SWP.ID", keep}).status, 0);
        EXPECT_EQ(ScratchDir::read("SWP.ID"), trimmed(Lines(entries.end() - n, entries.end())));
      }
    }
  }
}

// Only the count pass, to see its screen and its total.
Tessil* g_probe = nullptr;
void count_only() {
  g_probe->HEADER = kHeader;
  g_probe->TAEL_ID();
}

TEST(Trim, TheCountPassShowsTheRunningTotalOfEntries) {
  struct Case {
    std::string file;
    int total;
  } cases[] = {
      {"", 0},
      {crlf({"# a", "# b"}), 0},
      {crlf(Lines{"# head"} + numbered(1, 601) + Lines{"# tail"}), 601},
      {crlf(numbered(1, 1000)), 1000},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ScratchDir::write("SWP.ID", c.file);
    auto t = std::make_unique<Tessil>();
    t->IDFIL = "SWP.ID";
    g_probe = t.get();
    auto o = kit::testing::run_session({}, count_only);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(t->ANTID, c.total);
    // shown_count_ starts at 0, so with no entries show_count finds nothing to update and row 17
    // stays blank.
    EXPECT_EQ(o.row(17),
              c.total ? "              Number of ID : " + kit::NUM(c.total, 6).str() : "");
    EXPECT_EQ(ScratchDir::read("SWP.ID"), c.file);
  }
}

// What a test does to the file between the count pass and the load pass.
void (*g_change)() = nullptr;

// The load pass alone, with a count that no longer matches the file.
void load_only() {
  // No count pass has run on this object, so counted_known_ is false and go_to_first_kept takes
  // the skip, not the seek.
  g_probe->LAES_ID();
}

// With 1000 counted the skip passes over 400 entries: a file of 300 ends inside it and the table
// stays empty, while one of 500 leaves 401 to 500. With 10 counted nothing is skipped, and the
// table shifts down 100 times to hold the newest 600 of 700. With 650 counted 50 are skipped, and
// 350 shifts leave 401 to 1000.
TEST(Trim, TheLoadPassStaysInTheTableWhenTheFileChangedSinceTheCount) {
  struct Case {
    const char* name;
    int entries;
    int counted;
    Lines table;
  } cases[] = {
      {"shrank to 5", 5, 1000, {}},
      {"shrank to 300", 300, 1000, {}},
      {"shrank to 500", 500, 1000, numbered(401, 500)},
      {"shrank to 900", 900, 1000, numbered(401, 900)},
      {"grew from 10 to 700", 700, 10, numbered(101, 700)},
      {"grew from 650 to 1000", 1000, 650, numbered(401, 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ScratchDir::write("SWP.ID", crlf(numbered(1, c.entries)));
    auto t = std::make_unique<Tessil>();
    t->IDFIL = "SWP.ID";
    t->ANTID = c.counted;
    g_probe = t.get();
    ASSERT_EQ(kit::testing::run_session({}, load_only).status, 0);
    ASSERT_EQ(t->TEST, static_cast<long>(c.table.size()));
    for (size_t i = 0; i < c.table.size(); ++i)
      EXPECT_EQ(t->IDMASK[i].str(), c.table[i]);
  }
}

void count_then_load() {
  g_probe->TAEL_ID();
  g_change();
  g_probe->LAES_ID();
}

// The file between the two passes: as counted, grown, shrunk, or replaced by another. A
// file the count pass saw unchanged is read from its first kept entry on; any other is
// skipped through as the count says, the newest 600 entries kept.
TEST(Trim, TheLoadPassOnAFileThatChangedBetweenThePasses) {
  // The comment lines make the skip pass over them without counting them as entries. It drops 400
  // entries after a count of 1000: of 1050 entries 650 remain, and the newest 600 start at e451;
  // of the replacement's 2000, 1600 remain, and the newest 600 start at x1401.
  const std::string counted = crlf(with_comments(numbered(1, 1000)));
  struct Case {
    const char* name;
    void (*change)();
    Lines table;
  } cases[] = {
      {"unchanged", [] {}, numbered(401, 1000)},
      {"grown by 50", [] { ScratchDir::write("SWP.ID", crlf(with_comments(numbered(1, 1050)))); },
       numbered(451, 1050)},
      {"shrunk to 700", [] { ScratchDir::write("SWP.ID", crlf(with_comments(numbered(1, 700)))); },
       numbered(401, 700)},
      {"replaced by another file",
       [] {
         ScratchDir::write("other", crlf(numbered(1, 2000, "x")));
         std::filesystem::rename("other", "SWP.ID");
       },
       numbered(1401, 2000, "x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ScratchDir::write("SWP.ID", counted);
    auto t = std::make_unique<Tessil>();
    t->IDFIL = "SWP.ID";
    g_probe = t.get();
    g_change = c.change;
    ASSERT_EQ(kit::testing::run_session({}, count_then_load).status, 0);
    EXPECT_EQ(t->ANTID, 1000);
    ASSERT_EQ(t->TEST, static_cast<long>(c.table.size()));
    for (size_t i = 0; i < c.table.size(); ++i)
      EXPECT_EQ(t->IDMASK[i].str(), c.table[i]);
  }
}

// The seek is what the unchanged file gets: bytes before the first kept entry, rewritten in
// place with the same size and time of change, are not read again.
TEST(Trim, TheLoadPassGoesStraightToTheFirstKeptEntry) {
  ScratchDir dir;
  ScratchDir::write("SWP.ID", crlf(numbered(1000, 1999)));
  auto t = std::make_unique<Tessil>();
  t->IDFIL = "SWP.ID";
  g_probe = t.get();
  g_change = [] {
    // The time is saved here and put back after the write, and the size holds because two bytes
    // replace two. A difference in either could make the file look changed and send the load pass
    // to the skip.
    auto when = std::filesystem::last_write_time("SWP.ID");
    std::string bytes = ScratchDir::read("SWP.ID");
    // The first 400 entries joined into comment lines: a skip would go 400 entries too far.
    for (size_t i = 0; i < 400 * 7; i += 7)
      bytes.replace(i, 2, "# ");
    // "r+b" writes over the existing file without emptying it first.
    std::FILE* f = std::fopen("SWP.ID", "r+b");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::filesystem::last_write_time("SWP.ID", when);
  };
  ASSERT_EQ(kit::testing::run_session({}, count_then_load).status, 0);
  // A skip would have passed the 400 new comment lines and then e1400 to e1799, leaving 200
  // entries.
  ASSERT_EQ(t->TEST, 600);
  EXPECT_EQ(t->IDMASK[0].str(), "e1400");
  EXPECT_EQ(t->IDMASK[599].str(), "e1999");
}

TEST(Trim, AMissingFileStopsTheCountPassAndIsNotCreated) {
  struct Case {
    const char* name;
    int status;
  } cases[] = {{"NOFILE.ID", 2}, {"nodir/SWP.ID", 3}};
  for (const Case& c : cases) {
    ScratchDir dir;
    auto o = run_tessil({c.name, "100"});
    EXPECT_EQ(o.status, c.status);
    char code[8];
    std::snprintf(code, sizeof code, "%03d", c.status);
    EXPECT_EQ(o.out.rfind(std::string("Runtime error ") + code + " at ", 0), 0u) << o.out;
    EXPECT_EQ(o.out.substr(o.out.size() - 3), ".\r\n");
    EXPECT_EQ(o.row(1), kHeader);
    // open_for_reading opens the file before it writes row 15, so the title is on the screen but
    // the file name is not.
    EXPECT_EQ(o.row(15), "");
    EXPECT_FALSE(ScratchDir::exists(c.name));
  }
}

int files_here() {
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator("."))
    ++files, (void)e;
  return files;
}

// The faults are shared state outside the test, so the destructor resets them even when a test
// leaves early; otherwise later tests would meet failing writes.
struct FaultGuard {
  ~FaultGuard() { kit::os::faults() = kit::os::Faults{}; }
};

TEST(Trim, AFailedRewriteLeavesTheOldFileWhole) {
  struct Case {
    int write_errno;
    int status;
  } cases[] = {{0, 101}, {EIO, 160}};
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string old = crlf(numbered(1, 1000));
    ScratchDir::write("SWP.ID", old);
    FaultGuard guard;
    // The budget is used up before the rewrite is complete. The errno set with it decides the exit
    // status: 101 for 0, 160 for EIO.
    kit::os::faults().write_budget = 10;
    kit::os::faults().write_errno = c.write_errno;
    auto o = run_tessil({"SWP.ID", "100"});
    // The faults end before the file is read back, so that the check itself cannot meet them.
    kit::os::faults() = kit::os::Faults{};
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(ScratchDir::read("SWP.ID"), old);
    // Nothing else left behind beside it.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator("."))
      ++files, (void)e;
    EXPECT_EQ(files, 1);
  }
}

// The whole run with the break key pressed just before the rewrite's first console write.
void trim_with_break() {
  auto t = std::make_unique<Tessil>();
  t->IDFIL = "SWP.ID";
  t->VERNR = "v. 1.1";
  t->MAX_LINES = 600;
  t->TAEL_ID();
  t->LAES_ID();
  // UDSKRIV meets the break at its first SHOW_FIGURE, when the two header lines have already gone
  // to the temporary file.
  kit::request_break();
  t->UDSKRIV();
}

TEST(Trim, ABreakDuringTheRewriteLeavesTheOldFileWhole) {
  ScratchDir dir;
  std::string old = crlf(numbered(1, 1000));
  ScratchDir::write("SWP.ID", old);
  auto o = kit::testing::run_session({}, trim_with_break);
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(ScratchDir::read("SWP.ID"), old);
  EXPECT_EQ(files_here(), 1);
}

// For any file and any number: the header, then the last min(N, entries) entries cut to 15.
TEST(Trim, RandomFilesKeepTheirLastEntries) {
  // The fixed seed repeats the same sequence of files, so a failing round can be run again.
  std::mt19937 rng(4711);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  ScratchDir dir;
  for (int round = 0; round < 150; ++round) {
    Lines lines, entries;
    int count = pick(0, 3) == 0 ? pick(0, 20) : pick(0, 1500);
    for (int i = 0; i < count; ++i) {
      std::string l;
      int kind = pick(0, 9);
      if (kind == 0) l = "# ";
      if (kind == 1) l = "#";
      int len = pick(0, 3) == 0 ? pick(0, 60) : pick(0, 15);
      for (int k = 0; k < len; ++k) {
        // CR, LF and Ctrl-Z are drawn again: inside a line they can act as a line end or as the
        // end of a DOS text file, and the expected lines would no longer match.
        int b;
        do
          b = pick(0, 255);
        while (b == 13 || b == 10 || b == 26);
        l += static_cast<char>(b);
      }
      lines.push_back(l);
      // The finished line is tested, not kind, because a "#" followed by a random blank is a
      // comment too.
      if (l.rfind("# ", 0) != 0) entries.push_back(l.substr(0, 15));
    }
    // The last line end is dropped below only after a line with text: an empty last line consists
    // of nothing but its CR LF, and without it the entry would be gone.
    std::string file = crlf(lines);
    // A last line without its line end reads the same.
    if (!lines.empty() && !lines.back().empty() && pick(0, 1)) file.resize(file.size() - 2);
    int keep = pick(0, 700);
    ScratchDir::write("SWP.ID", file);
    auto o = run_tessil({"SWP.ID", std::to_string(keep)});
    ASSERT_EQ(o.status, 0);
    size_t m = std::min<size_t>(keep == 0 || keep > 600 ? 600 : keep, entries.size());
    Lines last(entries.end() - m, entries.end());
    ASSERT_EQ(ScratchDir::read("SWP.ID"), trimmed(last)) << "round " << round;
  }
}

}  // namespace
}  // namespace tessil
