/*
 * Keeps a directory under /tmp for the life of one object: the constructor makes it, the other
 * methods turn names into paths below it, and the destructor removes it with its contents.
 * hand_over changes the owner only of what exists when it runs, so it belongs after the files are
 * in place.
 */
#include "tree.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child.hpp"

namespace faults {

namespace fs = std::filesystem;

Tree::Tree() {
  // mkdtemp writes the chosen name over the X's, so the template must be a writable array. The
  // directory starts with mode 0700, hence the wider mode set afterwards.
  char tmpl[] = "/tmp/faults-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  root_ = tmpl;
  ::chmod(root_.c_str(), 0755);
}

Tree::~Tree() {
  // Modes set by a test must not stop the clean-up.
  std::error_code ec;
  // An entry gets its mode before increment steps on, because that step is what opens a
  // subdirectory.
  for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::end(it); it.increment(ec))
    ::chmod(it->path().c_str(), it->is_directory(ec) ? 0755 : 0644);
  fs::remove_all(root_, ec);
}

void Tree::write(const std::string& name, const std::string& bytes, int mode) const {
  std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
  f << bytes;
  f.close();
  ::chmod(path(name).c_str(), static_cast<mode_t>(mode));
}

void Tree::write_repeated(const std::string& name, const std::string& chunk,
                          long long count) const {
  std::FILE* f = std::fopen(path(name).c_str(), "wb");
  if (!f) std::abort();
  std::string block;
  // Whole chunks per block, about 1 MiB unless one chunk is larger: 3 bytes give 349525, 2 MiB
  // give 1. An empty chunk takes 1 to avoid dividing by zero.
  long long per = chunk.empty() ? 1 : std::max<long long>(1, (1 << 20) / chunk.size());
  for (long long i = 0; i < per; ++i)
    block += chunk;
  for (long long done = 0; done < count; done += per) {
    long long n = std::min(per, count - done);
    std::fwrite(block.data(), 1, static_cast<size_t>(n) * chunk.size(), f);
  }
  std::fclose(f);
}

std::string Tree::read(const std::string& name) const {
  std::ifstream f(path(name), std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool Tree::exists(const std::string& name) const {
  struct stat st;
  // lstat does not follow a symbolic link, so one with a missing target still counts.
  return ::lstat(path(name).c_str(), &st) == 0;
}

void Tree::mkdir(const std::string& name, int mode) const {
  ::mkdir(path(name).c_str(), 0755);
  ::chmod(path(name).c_str(), static_cast<mode_t>(mode));
}

void Tree::chmod(const std::string& name, int mode) const {
  ::chmod(path(name).c_str(), static_cast<mode_t>(mode));
}

std::string Tree::install(const std::string& exe) const {
  std::string to = path(fs::path(exe).filename().string());
  fs::copy_file(exe, to, fs::copy_options::overwrite_existing);
  ::chmod(to.c_str(), 0755);
  return to;
}

void Tree::hand_over() const {
  if (!can_drop_privileges()) return;
  uid_t uid = static_cast<uid_t>(unprivileged_uid());
  gid_t gid = static_cast<gid_t>(unprivileged_gid());
  // The walk below yields only what is inside the root, so the root needs its own call.
  if (::lchown(root_.c_str(), uid, gid) < 0) std::abort();
  for (const auto& e : fs::recursive_directory_iterator(root_))
    if (::lchown(e.path().c_str(), uid, gid) < 0) std::abort();
}

std::map<std::string, std::string> Tree::snapshot(const std::string& dir) const {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir.empty() ? root_ : path(dir))) {
    std::string name = e.path().filename().string();
    // The type is settled before any open, since opening a named pipe that has no writer would
    // block.
    if (e.is_directory()) {
      m[name] = "<dir>";
    } else if (!e.is_regular_file()) {
      m[name] = "<special>";
    } else if (::access(e.path().c_str(), R_OK) != 0) {
      m[name] = "<unreadable>";
    } else {
      m[name] = read(dir.empty() ? name : dir + "/" + name);
    }
  }
  return m;
}

}  // namespace faults
