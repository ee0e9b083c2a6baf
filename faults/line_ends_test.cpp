// Every file each program reads, with LF-only, CR-only and mixed line ends: each reads as
// with the CR LF that the board and the mail checker write, so a file saved by a Linux
// editor (or made with echo) works the same. Whole runs of the built programs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "child.hpp"
#include "station.hpp"
#include "tree.hpp"

namespace faults {
namespace {

enum class Ends { crlf, lf, cr, mixed };

// The bytes with their CR LF line ends changed; mixed takes CR LF, LF and CR in turn.
std::string with_ends(const std::string& crlf_bytes, Ends ends) {
  const char* const turns[] = {"\r\n", "\n", "\r"};
  std::string out;
  int n = 0;
  for (size_t i = 0; i < crlf_bytes.size(); ++i) {
    if (crlf_bytes.compare(i, 2, "\r\n") != 0) {
      out += crlf_bytes[i];
      continue;
    }
    ++i;
    switch (ends) {
      case Ends::crlf:
        out += "\r\n";
        break;
      case Ends::lf:
        out += "\n";
        break;
      case Ends::cr:
        out += "\r";
        break;
      case Ends::mixed:
        out += turns[n++ % 3];
        break;
    }
  }
  return out;
}

struct Outcome {
  int status;
  std::map<std::string, std::string> files;
};

// Runs a program in a fresh tree of the standard files, `file` written with `ends`.
Outcome run_with(const std::string& exe, const std::vector<std::string>& args,
                 const std::string& keys, const std::string& file, Ends ends) {
  Tree t;
  write_station(t);
  t.write("t.cfg", swap_file());
  t.write("SWP.ID", id_file(700));
  t.write(file, with_ends(t.read(file), ends));
  Child c;
  c.exe = exe;
  c.args = args;
  c.input = keys;
  c.cwd = t.root();
  Result r = faults::run(c);
  EXPECT_FALSE(r.timed_out);
  return {r.status, t.snapshot()};
}

TEST(LineEnds, EachFileReadsAsWithCrLf) {
  struct Case {
    const char* what;
    std::string exe;
    std::vector<std::string> args;
    std::string keys;
    std::string file;     // the file read with other line ends
    std::string written;  // the file whose result is compared
  } cases[] = {
      {"KOLVERT's table", kolvert_exe(), {"t.cfg"}, "S\rQ\r", "t.cfg", "t.cfg"},
      {"TESSIL's ID file", tessil_exe(), {"SWP.ID", "20"}, "", "SWP.ID", "SWP.ID"},
      {"MARUNE's settings", marune_exe(), {}, "", "marune.cfg", "report.imp"},
      {"MARUNE's week file", marune_exe(), {}, "", "marune.id", "marune.id"},
      {"MARUNE's log", marune_exe(), {}, "", "fbblog.7", "report.imp"},
  };
  for (const Case& c : cases) {
    const Outcome want = run_with(c.exe, c.args, c.keys, c.file, Ends::crlf);
    ASSERT_EQ(want.status, 0) << c.what;
    for (Ends ends : {Ends::lf, Ends::cr, Ends::mixed}) {
      SCOPED_TRACE(std::string(c.what) + ", line ends " + std::to_string(static_cast<int>(ends)));
      Outcome got = run_with(c.exe, c.args, c.keys, c.file, ends);
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.files.at(c.written), want.files.at(c.written));
      if (c.exe == marune_exe()) {
        for (const char* out : {"notices.imp", "report.imp", "marune.id"})
          EXPECT_EQ(got.files.at(out), want.files.at(out)) << out;
      }
    }
  }
}

// The week file as a shell makes it: one number and an LF.
TEST(LineEnds, AWeekFileMadeWithEcho) {
  Tree t;
  write_station(t);
  t.write("marune.id", "23\n");
  t.write("fbblog.23", week_log());
  Child c;
  c.exe = marune_exe();
  c.cwd = t.root();
  Result r = faults::run(c);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(t.read("marune.id").starts_with("24\r\n"));
}

}  // namespace
}  // namespace faults
