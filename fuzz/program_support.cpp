/*
 * Helpers for fuzz targets that list a finished run's directory, join its screen rows, and rewrite
 * libFuzzer's arguments before a run changes directory.
 */
#include "program_support.hpp"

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

void absolute_artifact_paths(int* argc, char*** argv) {
  // Static, because the caller's argv points into these strings after the return; a second call
  // would replace them.
  static std::vector<std::string> words;
  static std::vector<char*> args;
  words.assign(*argv, *argv + *argc);
  for (std::string& w : words) {
    for (std::string_view flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
      if (w.compare(0, flag.size(), flag) != 0) continue;
      std::string path = w.substr(flag.size());
      // With /work as current directory, -artifact_prefix=out/ becomes
      // -artifact_prefix=/work/out/.
      if (path.empty() || path[0] == '/') continue;
      w = std::string(flag) + (std::filesystem::current_path() / path).string();
    }
  }
  args.clear();
  // Pointers are taken only after every rewrite, since assigning a string may move its characters.
  for (std::string& w : words)
    args.push_back(w.data());
  args.push_back(nullptr);
  *argv = args.data();
}

}  // namespace fuzz
