#include "program_support.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string_view>
#include <vector>

namespace fuzz {

std::map<std::string, std::string> files_here() {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator("."))
    files[e.path().filename().string()] = kit::testing::ScratchDir::read(e.path().string());
  return files;
}

std::string screen_rows(const kit::testing::Outcome& o, int from, int to) {
  std::string s;
  for (int r = from; r <= to; ++r) {
    if (r > from) s += '|';
    s += o.row(r);
  }
  return s;
}

namespace {

// libFuzzer's -artifact_prefix= and -exact_artifact_path= made absolute, and without either
// a prefix of the folder the run started in, where libFuzzer would put a finding: the run
// works in scratch folders, and a finding written there under a relative name would go
// with them.
void absolute_artifact_paths(int* argc, char*** argv) {
  static std::vector<std::string> words;
  static std::vector<char*> args;
  words.assign(*argv, *argv + *argc);
  bool named = false;
  for (std::string& w : words) {
    for (std::string_view flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
      if (w.compare(0, flag.size(), flag) != 0) continue;
      named = true;
      std::string path = w.substr(flag.size());
      if (path.empty() || path[0] == '/') continue;
      w = std::string(flag) + (std::filesystem::current_path() / path).string();
    }
  }
  if (!named) words.push_back("-artifact_prefix=" + std::filesystem::current_path().string() + "/");
  args.clear();
  for (std::string& w : words)
    args.push_back(w.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(words.size());
  *argv = args.data();
}

// The run's scratch folders go into a folder of its own in the temporary folder, which a
// watcher process removes once the run has ended, however it ended: a finding ends it by
// abort() or a sanitizer's exit, which no destructor outlives, and Ctrl-C the same.
void temporary_folder_of_own() {
  std::string folder = (std::filesystem::temp_directory_path() / "fuzz-run-XXXXXX").string();
  int ends[2];
  if (!mkdtemp(folder.data()) || ::pipe2(ends, O_CLOEXEC) < 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The watcher: deaf to the signals that end the run, it waits for the run's end of
    // the pipe to close.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      std::signal(sig, SIG_IGN);
    ::close(ends[1]);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
      ::dup2(null, fd);
    char byte;
    while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    ::_exit(0);
  }
  ::close(ends[0]);
  if (pid < 0) {
    ::close(ends[1]);
    return;
  }
  ::setenv("TMPDIR", folder.c_str(), 1);  // ends[1] stays open to the run's end
}

}  // namespace

void start_run(int* argc, char*** argv) {
  absolute_artifact_paths(argc, argv);
  temporary_folder_of_own();
}

}  // namespace fuzz
