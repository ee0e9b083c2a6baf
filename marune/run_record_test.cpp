// The run record's reader against its writer: every record a run writes reads back as it
// was, and a line out of the writer's order, or altered, makes it no record of ours.
#include "run_record.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace marune::test {
namespace {

void name(RunRecord::Name& n, Folder f, const char* last, unsigned long long inode) {
  n.folder = f;
  std::snprintf(n.last, sizeof n.last, "%s", last);
  n.id = {2049, inode};
}

// The records a run may leave: started or pending, one target or two, each renamed or
// written in place, with or without a target copied, the week, the state and the end.
std::vector<RunRecord> every_record() {
  std::vector<RunRecord> all;
  struct Targets {
    const char* report;
    const char* notices;
  };
  const Targets targets[] = {{"mail.in", "mail.in"}, {"report.imp", "notices"}, {"", "a b.in"}};
  for (const Targets& t : targets) {
    for (int locks = 0; locks <= (t.report[0] ? 2 : 1); ++locks) {
      for (int files = 0; files <= 2; ++files) {
        for (int form = 0; form < 4; ++form) {
          RunRecord r;
          std::snprintf(r.targets[0], RunRecord::kNameCap, "%s", t.report);
          std::snprintf(r.targets[1], RunRecord::kNameCap, "%s", t.notices);
          const char* lock[2] = {t.report[0] == 'r' ? "report.lck" : "mail.lck",
                                 t.notices[0] == 'n' ? "notices.lck" : "mail.lck"};
          if (!t.report[0]) lock[0] = lock[1] = "a b.lck";
          for (int i = 0; i < locks; ++i) {
            RunRecord::Lock& l = r.locks[r.lock_count++];
            name(l, i == 0 && t.report[0] ? Folder::report : Folder::notices, lock[i], 100 + i);
            std::snprintf(l.owner, sizeof l.owner, "marune %d 3f2a-%d", 4000 + i, i);
          }
          if (files > 0) {
            r.pending = r.whole = true;
            r.has_week = form != 1;
            r.week = form == 2 ? -1 : 53;
            r.has_state = form >= 2;
            name(r.state, Folder::station, form == 3 ? "wk.marune.pos.new" : "marune.pos.new", 7);
            r.published = form % 2 == 1;
            for (int i = 0; i < files; ++i) {
              const bool notices = i == 1 || !t.report[0];
              if (i == 1 && !t.report[0]) break;
              RunRecord::Publish& p = r.files[r.file_count++];
              const std::string staged =
                  std::string(".") + (notices ? t.notices : t.report) + (i ? ".aB3dE6" : ".Zz09xY");
              name(p.staged, notices ? Folder::notices : Folder::report, staged.c_str(), 200 + i);
              p.in_place = form == 2 && i == 0;
              p.copied = p.in_place || form != 1;
              p.size = 5000 + i;
              p.own = form == 0 ? 0 : 1200;
              p.cut = p.copied ? 1180 : 0;
              if (p.copied) {
                p.copied_id = {2049, 300 + static_cast<unsigned long long>(i)};
                p.copied_state = {form == 3 ? 1190 : 1180, 1798761234123456789LL};
              }
            }
          }
          all.push_back(r);
        }
      }
    }
  }
  return all;
}

TEST(RunRecord, EveryRecordReadsBackAsWritten) {
  for (const RunRecord& r : every_record()) {
    const std::string text = r.text();
    SCOPED_TRACE(text);
    RunRecord back;
    ASSERT_EQ(back.read(text), nullptr);
    EXPECT_EQ(back.text(), text);
    EXPECT_EQ(back.file_count, r.file_count);
    for (int i = 0; i < r.file_count; ++i) {
      EXPECT_EQ(back.files[i].own, r.files[i].own);
      EXPECT_EQ(back.files[i].copied_state, r.files[i].copied_state);
      EXPECT_EQ(back.files[i].copied_id, r.files[i].copied_id);
    }
    for (int i = 0; i < r.lock_count; ++i)
      EXPECT_STREQ(back.locks[i].owner, r.locks[i].owner);
  }
}

// A started record: its locks are added line by line, the same lock again when it is taken
// again, and the last line may be cut where the run was stopped while adding it.
TEST(RunRecord, AStartedRecordGrowsByItsLocks) {
  const std::string head = "# title\ntarget\treport\tmail.in\ntarget\tnotices\tmail.in\n";
  const std::string lock = "lock\treport\tmail.lck\t1\t2\tmarune 7 abc\n";
  RunRecord r;
  EXPECT_EQ(r.read(head + lock + lock + "lock\treport\tma"), nullptr);
  EXPECT_EQ(r.lock_count, 1);
  EXPECT_FALSE(r.pending);
}

// Each line of a full record, altered or moved, is refused.
TEST(RunRecord, AnAlteredOrMovedLineIsRefused) {
  RunRecord full;
  for (const RunRecord& r : every_record())
    if (r.lock_count == 2 && r.file_count == 2 && r.has_state && r.published &&
        r.targets[0][0] == 'r')
      full = r;
  ASSERT_TRUE(full.published);
  const std::string text = full.text();
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  auto join = [](const std::vector<std::string>& ls) {
    std::string t;
    for (const std::string& l : ls)
      t += l + "\n";
    return t;
  };
  struct Change {
    const char* what;
    std::string (*make)(const std::string& line);
  };
  const Change changes[] = {
      {"a field more", [](const std::string& l) { return l + "\t1"; }},
      {"its last field dropped",
       [](const std::string& l) {
         size_t tab = l.rfind('\t');
         return tab == std::string::npos ? "x" + l : l.substr(0, tab);
       }},
      {"a blank before a field",
       [](const std::string& l) {
         size_t tab = l.rfind('\t');
         return tab == std::string::npos ? l + " " : l.substr(0, tab + 1) + " " + l.substr(tab + 1);
       }},
      {"its key in capitals",
       [](const std::string& l) {
         std::string u = l;
         u[0] = static_cast<char>(u[0] - 'a' + 'A');
         return u;
       }},
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    for (const Change& c : changes) {
      std::vector<std::string> altered = lines;
      altered[i] = c.make(lines[i]);
      // An owner line's last word may lose a field and still be a word.
      if (lines[i].starts_with("lock") && std::string(c.what) == "a blank before a field") continue;
      SCOPED_TRACE(lines[i] + ": " + c.what);
      RunRecord r;
      EXPECT_NE(r.read(join(altered)), nullptr) << join(altered);
    }
    // Moved before the line ahead of it, where that one has another key.
    if (i + 1 < lines.size() && lines[i].substr(0, 4) != lines[i + 1].substr(0, 4)) {
      std::vector<std::string> moved = lines;
      std::swap(moved[i], moved[i + 1]);
      SCOPED_TRACE(lines[i + 1] + " moved before " + lines[i]);
      RunRecord r;
      EXPECT_NE(r.read(join(moved)), nullptr) << join(moved);
    }
  }
  // A target named again after the record's files: the settle would look elsewhere.
  std::vector<std::string> late = lines;
  late.insert(late.end() - 2, "target\tnotices\tother.in");
  RunRecord r;
  EXPECT_NE(r.read(join(late)), nullptr);
}

}  // namespace
}  // namespace marune::test
