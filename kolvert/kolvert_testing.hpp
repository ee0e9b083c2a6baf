// Helpers for the editor's tests: whole runs, and files as the editor writes them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "keys.hpp"
#include "kolvert.hpp"
#include "testing.hpp"

namespace kolvert::testing {

using kit::testing::Outcome;
using kit::testing::ScratchDir;
using Lines = std::vector<std::string>;

// The file every test edits, inside its scratch directory.
inline const std::string kFile = "test.cfg";

// A whole run on kFile (or with the given arguments) with these keys. A script that ends
// before the quit command acts as the break key: status 255, the last screen kept.
inline Outcome run(const std::string& keys, const Lines& args = {kFile}) {
  return kit::testing::run_session(kit::testing::Session{args, keys}, body);
}

// Keeps a copy of the screen each time the program makes it visible (before every key it
// waits for, and at every wait), so a test can see screens that a later one replaces.
class RecordingBackend : public kit::Backend {
 public:
  void flush(const kit::Screen& s) override { screens.push_back(s); }
  void bell() override { ++bells; }
  std::vector<kit::Screen> screens;
  int bells = 0;
};

struct Recording {
  int status = 0;
  kit::Screen last;
  std::vector<kit::Screen> screens;
  int bells = 0;
};

inline Recording run_recorded(const std::string& keys, const Lines& args = {kFile}) {
  RecordingBackend backend;
  kit::ScriptKeys script(keys);
  kit::RunSetup setup;
  setup.args = args;
  setup.backend = &backend;
  setup.keys = &script;
  setup.no_delay = true;
  Recording r;
  r.status = kit::run(setup, body, &r.last);
  r.screens = backend.screens;
  r.bells = backend.bells;
  return r;
}

// The characters at (col, row), n of them.
inline std::string text_at(const kit::Screen& s, int col, int row, int n) {
  return s.row_text(row).substr(col - 1, n);
}

// The lines, each followed by CR LF.
inline std::string crlf(const Lines& lines) {
  std::string s;
  for (const std::string& l : lines)
    s += l + "\r\n";
  return s;
}

inline const Lines kHeader = {
    "#  This a CFG file for Brannox made by Vostik\\Hadrel",
    "#  This a CFG file Made by KOLVERT v. 1.4",
    "#  Those you write here is accepted as swapped mails",
    "#  and will not be stopped When you run BRANNOX",
    "#",
    "# Swapped to   Swapped from",
    "#TO    BBS    TO     BBS",
    "#     *      *      *      *",
    "#234567890123456789012345678*",
};

inline const Lines kFooter = {
    "# The *** have to be there else Program will not run",
    "# The Swapped names have to start on special locations",
    "# Swapped TO (TO)    start at position 1",
    "# Swapped TO (BBS)   start at position 8",
    "# Swapped From (TO)  start at position 15",
    "# Swapped From (BBS) start at position 22",
    "#",
    "# There can be up to 90 swapped ways in this Program",
};

// The whole file the editor writes with these entry lines.
inline std::string saved_file(const Lines& entry_lines) {
  Lines all = kHeader;
  all.insert(all.end(), entry_lines.begin(), entry_lines.end());
  all.push_back("***");
  all.insert(all.end(), kFooter.begin(), kFooter.end());
  return crlf(all);
}

// The file a save writes from these table entries: a short entry is filled with blanks to
// column 27 before its "*", so the next load takes no "*" into a field.
inline std::string saved_table(const Lines& entries) {
  Lines lines;
  for (const std::string& e : entries)
    lines.push_back(e + std::string(e.size() < 27 ? 27 - e.size() : 0, ' ') + "*");
  return saved_file(lines);
}

// Entry i as the add command makes it (27 characters): swapped-to To and BBS fields
// "Annn" and "Bnnn", swapped-from To and BBS fields "Cnnn" and "Dnnn".
inline std::string entry(int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "A%03d   B%03d   C%03d   D%03d  ", i, i, i, i);
  return buf;
}

inline Lines entries(int n) {
  Lines l;
  for (int i = 1; i <= n; ++i)
    l.push_back(entry(i));
  return l;
}

// The entry lines of a saved table whose entries all came from entry().
inline Lines saved_entries(int n) {
  Lines l;
  for (int i = 1; i <= n; ++i)
    l.push_back(entry(i) + "*");
  return l;
}

}  // namespace kolvert::testing
