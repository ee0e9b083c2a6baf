/*
 * Builds real files of several kinds in a scratch folder, then walks a table that pairs each name
 * with the errno and the SaveWay expected from save_plan. Folder removes the scratch folder and
 * its content when the test ends, also after a failed ASSERT.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "os_file.hpp"

namespace kit::os {
namespace {

namespace fs = std::filesystem;

struct Folder {
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("save_plan." + std::to_string(::getpid()));
  Folder() { fs::create_directories(dir); }
  ~Folder() { fs::remove_all(dir); }
  std::string file(const char* name, mode_t mode) {
    std::string p = (dir / name).string();
    // The unnamed stream closes at the end of this statement, so the bytes are written before
    // chmod. The mode comes last because 0444 could refuse the open, and chmod is not cut by the
    // umask.
    std::ofstream(p) << "x\r\n";
    ::chmod(p.c_str(), mode);
    return p;
  }
};

// What a save does with each kind of target; the read-only rule holds for root too.
TEST(SavePlan, EachKindOfTarget) {
  Folder f;
  std::string plain = f.file("plain", 0640);
  std::string linked = f.file("linked", 0644);
  // The second name raises the link count to 2, which is why in_place is expected for it below.
  ASSERT_EQ(::link(linked.c_str(), (f.dir / "other-name").c_str()), 0);
  std::string read_only = f.file("read-only", 0444);
  std::string fifo = (f.dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string read_only_fifo = (f.dir / "read-only-fifo").string();
  ASSERT_EQ(::mkfifo(read_only_fifo.c_str(), 0444), 0);
  std::string sock = (f.dir / "sock").string();
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  // bind is what creates the socket's name in the folder; nothing ever connects to it.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string link_to_plain = (f.dir / "symlink").string();
  // The relative text "plain" counts from the link's own folder, so it leads to the file made
  // above.
  ASSERT_EQ(::symlink("plain", link_to_plain.c_str()), 0);

  struct Case {
    std::string name;
    int err;
    SaveWay way;
  } cases[] = {
      {(f.dir / "absent").string(), 0, SaveWay::create},
      {plain, 0, SaveWay::rename},
      {link_to_plain, 0, SaveWay::rename},
      {linked, 0, SaveWay::in_place},
      {read_only, EACCES, SaveWay::create},
      {f.dir.string(), EISDIR, SaveWay::create},
      {"/dev/null", 0, SaveWay::direct},
      {fifo, 0, SaveWay::direct},
      {read_only_fifo, EACCES, SaveWay::create},
      {sock, EPERM, SaveWay::create},
  };
  for (const Case& c : cases) {
    SaveWay way = SaveWay::create;
    EXPECT_EQ(save_plan(c.name.c_str(), way), c.err) << c.name;
    // A refused save has no way to compare, so the way listed in those rows only fills the field.
    if (c.err == 0) {
      EXPECT_EQ(way, c.way) << c.name;
    }
  }
  ::close(s);
}

}  // namespace
}  // namespace kit::os
