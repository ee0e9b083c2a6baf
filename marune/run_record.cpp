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

// A number as the writer writes it: digits only (a "-" first where it may be below 0).
bool number_field(std::string_view& rest, auto& out) {
  std::string_view f = field(rest);
  const bool sign = !f.empty() && f[0] == '-';
  if (f.size() <= (sign ? 1u : 0u) || f[sign] < '0' || f[sign] > '9') return false;
  return take_number(f, out) && f.empty();
}

// The target as it was copied: four numbers, or four "-" where there was none.
bool copied_fields(std::string_view& rest, RunRecord::Publish& p) {
  std::string_view look = rest;
  if (field(look) == "-") {
    for (int i = 0; i < 4; ++i)
      if (field(rest) != "-") return false;
    p.copied = false;
    return true;
  }
  p.copied = true;
  return number_field(rest, p.copied_id.device) && number_field(rest, p.copied_id.inode) &&
         number_field(rest, p.copied_state.size) && p.copied_state.size >= 0 &&
         number_field(rest, p.copied_state.change_ns);
}

std::string copied_text(const RunRecord::Publish& p) {
  if (!p.copied) return "\t-\t-\t-\t-";
  return '\t' + std::to_string(p.copied_id.device) + '\t' + std::to_string(p.copied_id.inode) +
         '\t' + std::to_string(p.copied_state.size) + '\t' +
         std::to_string(p.copied_state.change_ns);
}

// An owner line as a lock holds it: printable, with no tab.
bool owner_text(std::string_view o) {
  if (o.empty() || o.size() >= RunRecord::kOwnerCap) return false;
  for (char c : o)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) return false;
  return true;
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
  while (i < lock_count && !(locks[i].folder == f && !std::strcmp(locks[i].last, last)))
    ++i;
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

std::string record_line(const RunRecord::Lock& l) {
  return record_line("lock", l) + '\t' + l.owner;
}

std::string RunRecord::text() const {
  std::string t(kTitle);
  t += '\n';
  for (int i = 0; i < 2; ++i)
    if (targets[i][0])
      t += std::string("target\t") + kFolderWords[i + 1] + '\t' + targets[i] + '\n';
  for (int i = 0; i < lock_count; ++i)
    t += record_line(locks[i]) + '\n';
  if (!pending) return t;
  t += "pending\n";
  if (has_week) t += "week\t" + std::to_string(week) + '\n';
  if (has_state) t += record_line("state", state) + '\n';
  for (int i = 0; i < file_count; ++i) {
    const Publish& p = files[i];
    t += record_line(p.in_place ? "append" : "rename", p.staged) + '\t' + std::to_string(p.size) +
         '\t' + std::to_string(p.own) + '\t' + std::to_string(p.cut) + copied_text(p) + '\n';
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

// The lock of a target's folder: its name is the settings' import name's (a link's own, not
// the file it leads to), which the settle checks.
bool lock_form(const RunRecord& r, const RunRecord::Name& n) {
  return !target_of(r, n.folder).empty() && std::string_view(n.last).ends_with(".lck");
}

bool temp_form(const RunRecord& r, const RunRecord::Name& n) {
  return n.folder != Folder::station && is_temp_of(n.last, target_of(r, n.folder));
}

}  // namespace

namespace {

// The place of each key in the writer's order; a key may come again only where it says.
struct KeyOrder {
  const char* key;
  int rank;
  bool again;
};
constexpr KeyOrder kOrder[] = {
    {"target", 1, true}, {"lock", 2, true},   {"pending", 3, false},
    {"week", 4, false},  {"state", 5, false}, {"rename", 6, true},
    {"append", 6, true}, {"whole", 7, false}, {"published", 8, false},
};

}  // namespace

const char* RunRecord::read(std::string_view text) {
  *this = RunRecord();
  int rank = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    // A line being added when the run was stopped: only a started record adds lines.
    if (nl == std::string_view::npos) return pending ? "its last line is not ended" : nullptr;
    std::string_view rest = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    if (rest.empty() || rest[0] == '#') continue;
    std::string_view key = field(rest);
    const KeyOrder* k = nullptr;
    for (const KeyOrder& o : kOrder)
      if (key == o.key) k = &o;
    if (!k) return "a line of no key it knows";
    if (k->rank < rank || (k->rank == rank && !k->again)) return "a line out of its order";
    rank = k->rank;
    // From the week on, only a pending record; its publish only after its end.
    if ((rank > 3 && !pending) || (rank == 8 && !whole)) return "a line out of its order";
    if (key == "target") {
      Folder f;
      std::string_view name;
      if (!folder_of(field(rest), f) || f == Folder::station || !plain_name(name = field(rest)))
        return "a target that is no last name";
      char* t = targets[static_cast<int>(f) - 1];
      // The report's first, each once.
      if (t[0] || (f == Folder::report && targets[1][0])) return "a line out of its order";
      std::memcpy(t, name.data(), name.size());
    } else if (key == "lock") {
      Lock n;
      std::string_view owner;
      if (!read_name(rest, n) || !lock_form(*this, n) || !owner_text(owner = field(rest)))
        return "a lock of no target";
      std::memcpy(n.owner, owner.data(), owner.size());
      // A lock taken again (the publish waited for the board) is the same name.
      const int i = lock_slot(n.folder, n.last);
      if (i < 0) return "more locks than a run takes";
      if (i == lock_count) ++lock_count;
      locks[i] = n;
    } else if (key == "pending") {
      pending = true;
    } else if (key == "week") {
      if (!number_field(rest, week)) return "a week that is no number";
      if (week < -32768 || week > 32767) return "a week the week file cannot hold";
      has_week = true;
    } else if (key == "state") {
      if (!read_name(rest, state) || state.folder != Folder::station ||
          !std::string_view(state.last).ends_with("marune.pos.new"))
        return "a state file of another name";
      has_state = true;
    } else if (key == "rename" || key == "append") {
      if (file_count == kFiles) return "a file out of its place";
      Publish& p = files[file_count++];
      p.in_place = key == "append";
      if (!read_name(rest, p.staged) || !temp_form(*this, p.staged))
        return "a file of a name this program does not make";
      if (!number_field(rest, p.size) || !number_field(rest, p.own) || p.own < 0 ||
          p.own > p.size || !number_field(rest, p.cut) || p.cut < 0)
        return "a size that is no number";
      if (!copied_fields(rest, p) || (p.in_place && !p.copied) ||
          (p.copied ? p.cut > p.copied_state.size : p.cut != 0))
        return "a copied target that is no file";
      // One file a target.
      for (int i = 0; i + 1 < file_count; ++i)
        if (files[i].staged.folder == p.staged.folder) return "a file out of its place";
    } else if (key == "whole") {
      if (file_count == 0) return "an end with no file";
      whole = true;
    } else if (key == "published") {
      published = true;
    }
    if (!rest.empty()) return "a line with more fields than its key has";
  }
  if (pending && !whole) return "a pending record with no end";
  return nullptr;
}

}  // namespace marune
