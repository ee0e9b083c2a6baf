// Hostile files: a 100 MB line, NUL bytes, a Ctrl-Z as the first byte, random noise,
// LF-only line ends, 40 million ID entries. Each program gives what its file rules say
// (worked out here with the plain line model), stays within a memory bound that does not
// grow with the file, and ends on its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "child.hpp"
#include "kolvert_testing.hpp"
#include "line_model.hpp"
#include "station.hpp"
#include "tree.hpp"

namespace faults {
namespace {

// A run's memory may exceed that of a run on a small file by no more than this.
constexpr long kSlackKb = 16 * 1024;

// The same n and seed give the same bytes on each run, since the standard fixes what mt19937
// produces, so a failing case can be repeated.
std::string noise(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(gen() & 0xFF);
  return s;
}

// A file for a test: head, then chunk repeated count times, then tail. The big files are
// written without being held whole.
struct Input {
  // Most cases give the head alone; with count left at 0, chunk is never written and the file is
  // head followed by tail.
  std::string head;
  std::string chunk = "";
  long long count = 0;
  std::string tail = "";

  // Opens with "wb", so a file already there under that name is cut to nothing first. A positive
  // count needs a non-empty chunk, because the block size is found by dividing by its length.
  void write(const Tree& t, const std::string& name) const {
    std::FILE* f = std::fopen(t.path(name).c_str(), "wb");
    std::fwrite(head.data(), 1, head.size(), f);
    if (count > 0) {
      std::string block;
      // Chunks to a block of about 1 MiB: 1048576 for "x", 349525 for the three bytes "e\r\n". The
      // floor of 1 covers a chunk longer than the block, which would otherwise give 0 and a loop
      // that never moves on.
      long long per = std::max<long long>(1, (1 << 20) / static_cast<long long>(chunk.size()));
      for (long long i = 0; i < per; ++i)
        block += chunk;
      // The last block is cut to what is left: 40000000 entries make 114 full blocks of 349525,
      // then one of 154150.
      for (long long done = 0; done < count; done += per)
        std::fwrite(block.data(), chunk.size(), static_cast<size_t>(std::min(per, count - done)),
                    f);
    }
    std::fwrite(tail.data(), 1, tail.size(), f);
    std::fclose(f);
  }
  // The lines a reader gets. A repeated chunk that holds no line end only makes a line
  // longer than any text, so a few hundred of it stand for all.
  std::vector<std::string> lines(size_t cap) const {
    std::string some = head;
    // 300 is enough only while it takes the line past cap, which is 255 in the calls here. A chunk
    // that ends a line needs its expected entries worked out elsewhere, as the TESSIL test does.
    for (long long i = 0; i < std::min<long long>(count, 300); ++i)
      some += chunk;
    return fuzz::model_lines(some + tail, cap);
  }
};

// ---- KOLVERT ----

std::string kolvert_saved(const std::vector<std::string>& entries) {
  return kolvert::testing::saved_table(entries);
}

// Peak memory of one run on the small file that setup writes, in a tree of its own. The tests
// measure each hostile run against this figure, so the program's fixed cost drops out. Being a
// plain function pointer, setup takes only lambdas that capture nothing.
long baseline_rss(const std::string& exe, const std::vector<std::string>& args,
                  const std::string& keys, void (*setup)(const Tree&)) {
  Tree t;
  setup(t);
  Child c;
  c.exe = exe;
  c.args = args;
  c.input = keys;
  c.cwd = t.root();
  return run(c).max_rss_kb;
}

TEST(HostileFiles, Kolvert) {
  long base = baseline_rss(kolvert_exe(), {"t.cfg"}, "S\rQ\r",
                           [](const Tree& t) { t.write("t.cfg", swap_file()); });
  struct Case {
    const char* what;
    Input in;
  } cases[] = {
      {"a 100 MB line", {"QX1ABC QX1BBS QY1ABC QY9BBS ", "x", 100 << 20}},
      {"NUL bytes", {std::string("A\0B\r\n\0\0\r\n", 8)}},
      {"a Ctrl-Z first", {"\x1aQX1ABC QX1BBS QY1ABC QY9BBS\r\n"}},
      {"random noise", {noise(1 << 20, 1)}},
      {"noise of few lines", {noise(2000, 7)}},
      {"LF-only line ends", {"QX1ABC QX1BBS QY1ABC QY9BBS\nQX2ABC QX1BBS QY2ABC QY9BBS\n"}},
      {"CR-only line ends", {"QX1ABC QX1BBS QY1ABC QY9BBS\r# c\rQX2ABC QX1BBS QY2ABC QY9BBS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    c.in.write(t, "t.cfg");
    // The entries the program should find: lines starting with "***" or "#" are left out and the
    // others cut to 28 characters. The head of the 100 MB line is exactly 28 long, so none of its
    // x's reach the entry.
    std::vector<std::string> entries;
    for (const auto& l : c.in.lines(255))
      if (!l.starts_with("***") && !l.starts_with("#")) entries.push_back(l.substr(0, 28));
    Child child;
    child.exe = kolvert_exe();
    child.args = {"t.cfg"};
    child.input = "S\rQ\r";
    child.cwd = t.root();
    Result r = run(child);
    ASSERT_FALSE(r.timed_out);
    // A table of more than 90 entries must be refused with status 1 and the file left byte for
    // byte as it was. Comparing with head alone is enough because count is 0 and these cases have
    // no tail.
    if (entries.size() > 90) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(c.in.count, 0);  // the big cases have few entries
      EXPECT_EQ(t.read("t.cfg"), c.in.head);
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(t.read("t.cfg"), kolvert_saved(entries));
    }
    EXPECT_LT(r.max_rss_kb, base + kSlackKb);
  }
}

// ---- TESSIL ----

TEST(HostileFiles, Tessil) {
  long base = baseline_rss(tessil_exe(), {"SWP.ID", "600"}, "",
                           [](const Tree& t) { t.write("SWP.ID", id_file()); });
  // Numbered entries, unlike the repeated "e" before them, show both that the last 600 were kept
  // and that their order held.
  std::string last600;
  for (int i = 0; i < 600; ++i)
    last600 += "ID" + std::to_string(i) + "\r\n";
  struct Case {
    const char* what;
    Input in;
  } cases[] = {
      {"a 100 MB line", {"30418_Q2MAIL", "x", 100 << 20, "\r\n30425_Q1BBS\r\n"}},
      {"NUL bytes", {std::string("A\0B\r\n# c\r\n\0\0\r\n", 13)}},
      {"a Ctrl-Z first",
       {"\x1a"
        "30418_Q2MAIL\r\n30425_Q1BBS\r\n"}},
      {"random noise", {noise(1 << 20, 2)}},
      {"LF-only line ends", {"30418_Q2MAIL\n30425_Q1BBS\n30427_N0CALL\n"}},
      {"mixed line ends", {"30418_Q2MAIL\r30425_Q1BBS\n# c\r\n30427_N0CALL"}},
      {"40 million entries", {"# comment\r\n", "e\r\n", 40000000, last600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    c.in.write(t, "SWP.ID");
    // The two lines expected at the top of every saved file; the input's own "# " lines are
    // dropped.
    std::vector<std::string> kept = {"#  This a Id file for Brannox made by Vostik\\Hadrel",
                                     "#  This a ID file Made by TESSIL v. 1.1"};
    std::vector<std::string> entries;
    // With 600 entries kept, the numbered tail pushes out every "e", so the tail is the whole
    // answer.
    if (c.in.chunk == "e\r\n") {
      for (int i = 0; i < 600; ++i)
        entries.push_back("ID" + std::to_string(i));
    } else {
      for (const auto& l : c.in.lines(255))
        if (!l.starts_with("# ")) entries.push_back(l.substr(0, 15));
    }
    // Only the newest 600 stay: 1000 entries would start at 400. The test on size keeps the
    // unsigned subtraction from wrapping when there are fewer.
    size_t from = entries.size() > 600 ? entries.size() - 600 : 0;
    kept.insert(kept.end(), entries.begin() + static_cast<long>(from), entries.end());
    Child child;
    child.exe = tessil_exe();
    child.args = {"SWP.ID", "600"};
    child.cwd = t.root();
    child.timeout_seconds = 500;
    Result r = run(child);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // EXPECT_TRUE keeps a mismatch from printing both files, which may hold raw noise.
    EXPECT_TRUE(t.read("SWP.ID") == fuzz::crlf_lines(kept));
    EXPECT_LT(r.max_rss_kb, base + kSlackKb);
  }
}

// ---- MARUNE ----

TEST(HostileFiles, Marune) {
  long base = baseline_rss(marune_exe(), {}, "", [](const Tree& t) { write_station(t); });
  struct Case {
    const char* what;
    Input log;
    // What the run should give for this log. Status 0 with no downloads and no connects is a valid
    // result: a Ctrl-Z ahead of a full log leaves nothing to count.
    int status;
    int downloads;
    int connects;
  } cases[] = {
      {"a 100 MB line", {"", "x", 100 << 20}, 1, 0, 0},
      {"a 100 MB connect line", {"0602011706 1CB QX2ABC-3 ", "x", 100 << 20}, 0, 0, 1},
      {"NUL bytes",
       {std::string("0602011706 1CB QX2ABC-3\r\n0602011806 1FYGET A\0B\r\n", 48)},
       0,
       1,
       1},
      {"a Ctrl-Z first", {"\x1a" + week_log()}, 0, 0, 0},
      {"random noise", {noise(1 << 20, 3)}, 1, 0, 0},
      {"LF-only line ends", {"0602011706 1CB QX2ABC-3\n0602011806 1FYGET A.ZIP\n"}, 0, 1, 1},
      {"CR-only line ends", {"0602011706 1CB QX2ABC-3\r0602011806 1FYGET A.ZIP\r"}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    write_station(t);
    // Must follow write_station, whose own log this replaces.
    c.log.write(t, "fbblog.7");
    Child child;
    child.exe = marune_exe();
    child.cwd = t.root();
    Result r = run(child);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    std::vector<std::string> report = fuzz::split_crlf(t.read("report.imp"));
    // A CR or LF left after splitting at CR LF would be a stray line end carried over from the
    // log.
    for (const auto& l : report)
      EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
    // A failed run must leave the week where it was and no report that ends in "/EX", the mark of
    // a finished message.
    if (c.status == 1) {
      EXPECT_EQ(t.read("marune.id"), week_file());
      EXPECT_TRUE(report.empty() || report.back() != "/EX");
    } else {
      EXPECT_EQ(t.read("marune.id"), advanced_week_file());
      // Stops the test here if the report is short, since size() - 4 below would wrap.
      ASSERT_GE(report.size(), 14u);
      // Each download adds one line to the 14 fixed ones and, below, 16 lines of notices: one
      // download gives 15 and 16.
      EXPECT_EQ(report.size(), 14u + c.downloads);
      EXPECT_EQ(report[report.size() - 4],
                "Number of Connects  = " + std::string(4, ' ') + std::to_string(c.connects));
      EXPECT_EQ(report.back(), "/EX");
      EXPECT_EQ(fuzz::split_crlf(t.read("notices.imp")).size(), 16u * c.downloads);
    }
    EXPECT_LT(r.max_rss_kb, base + kSlackKb);
  }
}

// The files MARUNE keeps itself, grown past 1 MiB (sparse, a terabyte, as another account
// could leave them): each is refused at once with 5 and a line that names it, before
// anything is read of it, and the dry run says the same. A file of 1 MiB is still read.
TEST(HostileFiles, MarunesOwnFilesPastTheirSize) {
  struct Case {
    const char* what;
    const char* file;
    bool linux_station;
    std::string line;  // "": a run that reads the file
    long long size;
  } cases[] = {
      {"the settings", "marune.cfg", false,
       "marune: marune.cfg: open for reading: more than 1 MiB, far more than MARUNE writes "
       "there; nothing was read",
       1LL << 40},
      {"the week file", "marune.id", false,
       "marune: marune.id: open for reading: more than 1 MiB, far more than MARUNE writes there; "
       "nothing was read",
       1LL << 40},
      {"the state file", "marune.pos", true,
       "marune: marune.pos: open for reading: more than 1 MiB, far more than MARUNE writes "
       "there; nothing was read",
       1LL << 40},
      {"the run record", "marune.run", false,
       "marune: marune.run: more than 1 MiB, far more than MARUNE writes there; nothing was read",
       1LL << 40},
      {"the week file at 1 MiB", "marune.id", false, "", 1LL << 20},
  };
  for (const Case& c : cases) {
    for (bool dry : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dry ? ", a dry run" : ""));
      Tree t;
      if (c.linux_station) {
        linux_station(t);
        t.write("marune.pos", "# state\r\n");
      } else {
        write_station(t);
      }
      if (!t.exists(c.file)) t.write(c.file, "");
      ASSERT_EQ(::truncate(t.path(c.file).c_str(), c.size), 0);
      struct stat before {};
      ASSERT_EQ(::stat(t.path(c.file).c_str(), &before), 0);
      Child child;
      child.exe = marune_exe();
      if (dry) child.args = {"-n"};
      child.cwd = t.root();
      child.timeout_seconds = 30;
      Result r = run(child);
      ASSERT_FALSE(r.timed_out);
      if (c.line.empty()) {
        EXPECT_EQ(r.err.find("1 MiB"), std::string::npos) << r.err;
        continue;
      }
      EXPECT_EQ(r.status, 5) << r.err;
      EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
      struct stat after {};
      ASSERT_EQ(::stat(t.path(c.file).c_str(), &after), 0);
      EXPECT_EQ(after.st_size, c.size);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
  }
}

}  // namespace
}  // namespace faults
