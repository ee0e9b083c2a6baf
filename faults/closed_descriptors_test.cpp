// A program started with some of its standard descriptors closed ("<&-", ">&-"): nothing
// of the run may take their place, and what is meant for a closed standard output fails the
// run rather than going astray.
#include <gtest/gtest.h>

#include <string>

#include "background.hpp"
#include "station.hpp"
#include "tree.hpp"

namespace faults {
namespace {

// Each case runs in a fresh tree and compares it before and after. Messages meant for a closed
// standard output must fail the run with 6, keep the week and add no file; with files as targets
// the closed descriptors make no difference, so the week advances and two files appear.
TEST(ClosedDescriptors, MaruneWithTheMessagesForAClosedStandardOutput) {
  struct Case {
    const char* what;
    std::vector<int> closed;
    bool to_standard_output;  // both targets empty
    int status;
  } cases[] = {
      {"<&- >&-, both targets standard output", {0, 1}, true, 6},
      {"<&- >&- 2>&-, both targets standard output", {0, 1, 2}, true, 6},
      {">&-, both targets files", {1}, false, 0},
      {"<&- >&- 2>&-, both targets files", {0, 1, 2}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    write_station(t);
    if (c.to_standard_output) t.write("marune.cfg", marune_settings("", "", "", ""));
    // Taken after the settings are written, so that marune.cfg counts on both sides.
    auto before = t.snapshot();
    Child child;
    child.exe = marune_exe();
    child.cwd = t.root();
    Background run(child, c.closed);
    Result r = run.finish(60);
    EXPECT_EQ(r.status, c.status) << r.err;
    auto after = t.snapshot();
    if (c.status != 0) {
      EXPECT_EQ(after["marune.id"], week_file()) << "the week advanced";
      EXPECT_EQ(after.size(), before.size()) << "a file was left";
      // With descriptor 2 closed as well, the message has nowhere to go, so it is looked for only
      // in the other case.
      if (c.closed.size() < 3) {
        EXPECT_NE(r.err.find("marune: standard output: write: Bad file descriptor\n"),
                  std::string::npos)
            << r.err;
      }
    } else {
      EXPECT_EQ(after["marune.id"], advanced_week_file());
      EXPECT_EQ(after.size(), before.size() + 2) << "not just the report and the notices";
    }
  }
}

// An open takes the lowest free number, so files could land on 0 to 2 here. The trim must still
// succeed, keep entry 50, drop entry 40 and leave SWP.ID alone in the folder.
TEST(ClosedDescriptors, TessilWithAllThreeClosed) {
  Tree t;
  t.write("SWP.ID", id_file(50));
  Child tessil;
  tessil.exe = tessil_exe();
  tessil.cwd = t.root();
  tessil.args = {"SWP.ID", "10"};
  Background trim(tessil, {0, 1, 2});
  EXPECT_EQ(trim.finish().status, 0);
  EXPECT_EQ(t.snapshot().size(), 1u);
  std::string id = t.read("SWP.ID");
  EXPECT_NE(id.find("30050_QX50\r\n"), std::string::npos) << id;
  EXPECT_EQ(id.find("30040_QX40\r\n"), std::string::npos) << id;
}

}  // namespace
}  // namespace faults
