// File names as a Linux user gives them: arguments with blanks inside, taken whole as the
// shell passes them, and names longer than a text's 255 characters, from an argument or
// composed from a setting. Whole runs of the built programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.hpp"
#include "station.hpp"
#include "tree.hpp"

namespace faults {
namespace {

// Directories of the given total length (each part far below the host's 255 per name),
// under the tree; returns the relative path, ending in "/".
std::string deep_dir(const Tree& t, size_t length) {
  std::string path;
  while (path.size() + 1 < length) {
    size_t n = std::min<size_t>(100, length - path.size() - 1);
    path += std::string(n, 'd') + "/";
    t.mkdir(path);
  }
  return path;
}

TEST(Names, ArgumentsAreTakenWholeAndLongNamesUsedWhole) {
  struct Case {
    const char* what;
    std::string exe;
    // Makes the files and gives the arguments.
    std::vector<std::string> (*setup)(const Tree&);
    std::string keys;
    int status;
    std::string changed;  // the file the run rewrites ("" when none may change)
  } cases[] = {
      {"KOLVERT on a name with a blank", kolvert_exe(),
       [](const Tree& t) {
         t.write("my file.cfg", swap_file());
         return std::vector<std::string>{"my file.cfg"};
       },
       "S\rQ\r", 0, "my file.cfg"},
      {"TESSIL in a directory with a blank", tessil_exe(),
       [](const Tree& t) {
         t.mkdir("my station");
         t.write("my station/SWP.ID", id_file());
         return std::vector<std::string>{"my station/SWP.ID", "20"};
       },
       "", 0, "my station/SWP.ID"},
      {"TESSIL with a blank after the number", tessil_exe(),
       [](const Tree& t) {
         t.write("SWP.ID", id_file());
         return std::vector<std::string>{"SWP.ID", "12 "};
       },
       "", 1, ""},
      {"KOLVERT on a name of 300 characters", kolvert_exe(),
       [](const Tree& t) {
         std::string name = deep_dir(t, 290) + std::string(10, 'k');
         t.write(name, swap_file());
         return std::vector<std::string>{name};
       },
       "S\rQ\r", 0, "*"},
      {"TESSIL on a name of 300 characters", tessil_exe(),
       [](const Tree& t) {
         std::string name = deep_dir(t, 290) + std::string(10, 't');
         t.write(name, id_file());
         return std::vector<std::string>{name, "20"};
       },
       "", 0, "*"},
      {"MARUNE with a week directory of 250 characters", marune_exe(),
       [](const Tree& t) {
         std::string dir = deep_dir(t, 250);
         write_station(t);
         t.write("marune.cfg", marune_settings(dir));
         t.write(dir + "marune.id", week_file());
         return std::vector<std::string>{};
       },
       "", 0, "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    Child child;
    child.exe = c.exe;
    child.args = c.setup(t);
    child.input = c.keys;
    child.cwd = t.root();
    auto before = t.snapshot();
    Result r = run(child);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.changed.empty()) {
      EXPECT_EQ(t.snapshot(), before);
    } else if (c.changed != "*") {
      EXPECT_NE(t.read(c.changed), before[c.changed]);
    }
  }
}

// A name past the host's limit is refused as too long before anything is opened: never
// cut to its first 4095 characters, which here name a file of its own.
TEST(Names, ANamePastTheLimitIsRefusedNotCut) {
  for (std::string exe : {kolvert_exe(), tessil_exe()}) {
    SCOPED_TRACE(exe);
    Tree t;
    std::string dir = deep_dir(t, 3990 - t.root().size());
    std::string name = dir + std::string(4095 - t.path(dir).size(), 'f');
    t.write(name, exe == kolvert_exe() ? swap_file() : id_file());
    Child child;
    child.exe = exe;
    child.args = {t.path(name) + std::string(5000 - t.path(name).size(), 'x'), "10"};
    child.input = "S\rQ\r";
    child.cwd = t.root();
    Result r = run(child);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_TRUE(r.err.ends_with(": open for reading: File name too long\n")) << r.err;
    EXPECT_EQ(t.read(name), exe == kolvert_exe() ? swap_file() : id_file());
  }
}

// A long name is said whole on standard error, too.
TEST(Names, AMissingFileOfALongNameIsNamedWhole) {
  Tree t;
  std::string name = deep_dir(t, 290) + "missing.cfg";
  Child child;
  child.exe = kolvert_exe();
  child.args = {name};
  child.cwd = t.root();
  Result r = run(child);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(
      r.err.ends_with("kolvert: " + name + ": open for reading: No such file or directory\n"))
      << r.err;
}

}  // namespace
}  // namespace faults
