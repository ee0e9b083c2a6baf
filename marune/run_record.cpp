#include "run_record.hpp"

#include <cstring>

#include "import_lock.hpp"
#include "number_field.hpp"

namespace marune {

namespace {

constexpr std::string_view kTitle =
    "# MARUNE's run record: what the next run settles of a run that was stopped.";
constexpr const char* kFolderWords[kFolders] = {"station", "report", "notices"};

// The next field of a line, up to a tab.
std::string_view field(std::string_view& rest) {
  size_t tab = rest.find('\t');
  std::string_view f = rest.substr(0, tab);
  rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
  return f;
}

bool number_field(std::string_view& rest, auto& out) {
  std::string_view f = field(rest);
  return take_number(f, out) && f.empty();
}

bool folder_of(std::string_view word, Folder& f) {
  for (int i = 0; i < kFolders; ++i)
    if (word == kFolderWords[i]) return f = static_cast<Folder>(i), true;
  return false;
}

// ".TARGET.XXXXXX": a file a run makes beside its target.
bool is_temp_of(std::string_view name, std::string_view target) {
  if (target.empty() || name.size() != target.size() + 8 || name[0] != '.' ||
      name.substr(1, target.size()) != target || name[target.size() + 1] != '.')
    return false;
  for (char c : name.substr(target.size() + 2))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// A last name that no folder part can hide in.
bool plain_name(std::string_view n) {
  return !n.empty() && n.size() < RunRecord::kNameCap && n != "." && n != ".." &&
         n.find('/') == std::string_view::npos && n.find('\0') == std::string_view::npos;
}

const char* folder_word(Folder f) {
  return kFolderWords[static_cast<int>(f)];
}

}  // namespace

std::string_view last_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int RunRecord::lock_slot(Folder f, const char* last) const {
  int i = 0;
  while (i < lock_count && !(locks[i].folder == f && !std::strcmp(locks[i].last, last))) ++i;
  return i == kLocks ? -1 : i;
}

std::string record_line(std::string_view key, const RunRecord::Name& n) {
  std::string line(key);
  line += '\t';
  line += folder_word(n.folder);
  line += '\t';
  line += n.last;
  line += '\t' + std::to_string(n.id.device) + '\t' + std::to_string(n.id.inode);
  return line;
}

std::string RunRecord::text() const {
  std::string t(kTitle);
  t += '\n';
  for (int i = 0; i < 2; ++i)
    if (targets[i][0]) t += std::string("target\t") + kFolderWords[i + 1] + '\t' + targets[i] + '\n';
  for (int i = 0; i < lock_count; ++i)
    t += record_line("lock", locks[i]) + '\n';
  if (!pending) return t;
  t += "pending\n";
  if (has_week) t += "week\t" + std::to_string(week) + '\n';
  if (has_state) t += record_line("state", state) + '\n';
  for (int i = 0; i < file_count; ++i) {
    const Publish& p = files[i];
    t += record_line(p.in_place ? "append" : "rename", p.staged);
    if (p.in_place) t += '\t' + std::to_string(p.cut);
    t += '\n';
  }
  t += "whole\n";
  if (published) t += "published\n";
  return t;
}

namespace {

// A name's fields: its folder, last name, device and inode; the form of the name is
// checked against the record's targets by the caller.
bool read_name(std::string_view& rest, RunRecord::Name& n) {
  std::string_view last;
  if (!folder_of(field(rest), n.folder) || !plain_name(last = field(rest))) return false;
  std::memcpy(n.last, last.data(), last.size());
  n.last[last.size()] = 0;
  return number_field(rest, n.id.device) && number_field(rest, n.id.inode);
}

// The target of a name's folder, or an empty view for the station's.
std::string_view target_of(const RunRecord& r, Folder f) {
  return f == Folder::station ? std::string_view() : r.targets[static_cast<int>(f) - 1];
}

bool lock_form(const RunRecord& r, const RunRecord::Name& n) {
  std::string_view t = target_of(r, n.folder);
  return !t.empty() && board::import_lock_name(t) == n.last;
}

bool temp_form(const RunRecord& r, const RunRecord::Name& n) {
  return n.folder != Folder::station && is_temp_of(n.last, target_of(r, n.folder));
}

}  // namespace

const char* RunRecord::read(std::string_view text) {
  *this = RunRecord();
  while (!text.empty()) {
    size_t nl = text.find('\n');
    // A line being added when the run was stopped: only a started record adds lines.
    if (nl == std::string_view::npos) return pending ? "its last line is not ended" : nullptr;
    std::string_view rest = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    if (rest.empty() || rest[0] == '#') continue;
    std::string_view key = field(rest);
    if (whole && key != "published") return "a line after its end";
    if (key == "target") {
      Folder f;
      std::string_view name;
      if (!folder_of(field(rest), f) || f == Folder::station || !plain_name(name = field(rest)))
        return "a target that is no last name";
      char* t = targets[static_cast<int>(f) - 1];
      std::memset(t, 0, kNameCap);
      std::memcpy(t, name.data(), name.size());
    } else if (key == "lock") {
      Name n;
      if (pending || !read_name(rest, n) || !lock_form(*this, n)) return "a lock of no target";
      // A lock taken again (the publish waited for the board) is the same name.
      const int i = lock_slot(n.folder, n.last);
      if (i < 0) return "more locks than a run takes";
      if (i == lock_count) ++lock_count;
      locks[i] = n;
    } else if (key == "pending") {
      pending = true;
    } else if (key == "week") {
      if (!pending || !number_field(rest, week)) return "a week that is no number";
      if (week < -32768 || week > 32767) return "a week the week file cannot hold";
      has_week = true;
    } else if (key == "state") {
      if (!pending || !read_name(rest, state) || state.folder != Folder::station ||
          !std::string_view(state.last).ends_with("marune.pos.new"))
        return "a state file of another name";
      has_state = true;
    } else if (key == "rename" || key == "append") {
      if (!pending || file_count == kFiles) return "a file out of its place";
      Publish& p = files[file_count++];
      p.in_place = key == "append";
      if (!read_name(rest, p.staged) || !temp_form(*this, p.staged))
        return "a file of a name this program does not make";
      if (p.in_place && (!number_field(rest, p.cut) || p.cut < 0)) return "a size that is no number";
    } else if (key == "whole") {
      if (!pending || file_count == 0) return "an end with no file";
      whole = true;
    } else if (key == "published") {
      if (!whole) return "a publish with no end";
      published = true;
    } else {
      return "a line of no key it knows";
    }
    if (!rest.empty()) return "a line with more fields than its key has";
  }
  if (pending && !whole) return "a pending record with no end";
  return nullptr;
}

}  // namespace marune
