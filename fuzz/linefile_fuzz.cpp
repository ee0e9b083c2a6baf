// The kit's line reader against the reference model. The same bytes are read twice: from a
// file, whole, and through a socket that hands them over in blocks of random sizes (a
// read returns one block at most). Both must give the model's lines: nothing after a
// Ctrl-Z, no CR or LF, no line longer than the text's capacity, and an empty text once the end
// is reached. Reads and skips are mixed, and the end-of-file test is asked at random.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "check.hpp"
#include "line_model.hpp"
#include "linefile.hpp"
#include "stop.hpp"

namespace {

// Small and deterministic: the input's own bytes seed it, so a finding replays exactly.
struct Random {
  uint32_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

// The largest block one send puts in the socket: a SOCK_SEQPACKET read takes one packet
// and drops what does not fit, and the kit reads 64 KiB at a time.
constexpr uint32_t kMaxBlock = 64 * 1024;

std::vector<size_t> block_sizes(size_t total, Random& rnd) {
  std::vector<size_t> sizes;
  while (total > 0) {
    size_t n;
    switch (rnd.below(4)) {
      case 0:
        n = 1;
        break;
      case 1:
        n = 1 + rnd.below(8);
        break;
      case 2:
        n = 1 + rnd.below(300);
        break;
      default:
        // Up to the kit's whole buffer; the socket hands a block over in one read (a
        // larger one would be cut at the read's size, and its rest lost).
        n = 1 + rnd.below(kMaxBlock);
        break;
    }
    if (n > total) n = total;
    sizes.push_back(n);
    total -= n;
  }
  return sizes;
}

// The file read whole: made in TMPDIR (or /tmp) and removed at once, so that nothing is
// left however the process ends; it is opened through its descriptor's name.
const std::string& scratch_file() {
  static const std::string path = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "linefile-fuzz-XXXXXX").string();
    int fd = mkstemp(tmpl.data());
    if (fd < 0) std::abort();
    ::close(fd);
    return tmpl;
  }();
  static const bool removed_at_exit = [] {
    std::atexit([] { ::unlink(scratch_file().c_str()); });
    return true;
  }();
  (void)removed_at_exit;
  return path;
}

// What to do at the i-th line: bit 0 asks the end-of-file test twice, bit 1 skips the line,
// bit 2 reads it as a view, bit 3 as a view from the buffer alone (else as a view).
unsigned plan(uint32_t seed, size_t i) {
  uint32_t h = (seed ^ static_cast<uint32_t>(i)) * 2654435761u;
  h ^= h >> 15;
  return (h % 3 == 0 ? 1u : 0u) | (h % 5 == 0 ? 2u : 0u) | (h % 7 < 3 ? 4u : 0u) |
         (h % 11 < 5 ? 8u : 0u);
}

// Reads to the end as the plan says; offsets gets where each line began.
template <int N>
std::vector<std::string> read_all(kit::LineFile& f, uint32_t seed,
                                  std::vector<long long>* offsets = nullptr) {
  std::vector<std::string> lines;
  for (size_t i = 0;; ++i) {
    bool end = f.eof();
    if (plan(seed, i) & 1) FUZZ_CHECK(f.eof() == end, "the end-of-file test changed by itself");
    if (end) break;
    if (offsets) offsets->push_back(f.offset());
    kit::BoundedText<N> t = "stale";
    std::string_view v;
    if (plan(seed, i) & 2) {
      f.skip_line();
      lines.push_back("(skipped)");
    } else if (plan(seed, i) & 8) {
      lines.push_back(std::string(f.read_buffered(v, N) ? v : f.read_view(t)));
    } else if (plan(seed, i) & 4) {
      lines.push_back(std::string(f.read_view(t)));
    } else {
      f.read_line(t);
      lines.push_back(t.str());
    }
  }
  kit::BoundedText<N> after = "stale";
  f.read_line(after);
  FUZZ_CHECK(after.empty(), "a read at the end gave \"" + fuzz::shown(after.view()) + "\"");
  FUZZ_CHECK(f.eof(), "the end-of-file test went false after the end");
  return lines;
}

// The model's lines with the skipped ones marked as read_all marks them.
template <int N>
std::vector<std::string> expected(const std::string& bytes, uint32_t seed) {
  std::vector<std::string> lines = fuzz::model_lines(bytes, N);
  for (size_t i = 0; i < lines.size(); ++i)
    if (plan(seed, i) & 2) lines[i] = "(skipped)";
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) {
    s += '[';
    s += fuzz::shown(l);
    s += ']';
  }
  return s;
}

template <int N>
void check(const std::string& bytes, Random rnd) {
  const uint32_t ops = rnd.next();
  for (const auto& l : fuzz::model_lines(bytes, N)) {
    FUZZ_CHECK(l.size() <= static_cast<size_t>(N), "model line too long");
    FUZZ_CHECK(l.find_first_of("\r\n\x1a") == std::string::npos,
               "model line holds a CR, an LF or a Ctrl-Z");
  }
  std::vector<std::string> want = expected<N>(bytes, ops);

  static auto whole = std::make_unique<kit::LineFile>();
  FILE* out = std::fopen(scratch_file().c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  whole->open_read(kit::Text(scratch_file()));
  std::vector<long long> offsets;
  std::vector<std::string> got = read_all<N>(*whole, ops, &offsets);
  // A line's offset, sought again, gives that line again.
  const std::vector<std::string> lines = fuzz::model_lines(bytes, N);
  for (int k = 0; k < 8 && offsets.size() == lines.size() && !lines.empty(); ++k) {
    size_t i = rnd.below(static_cast<uint32_t>(lines.size()));
    FUZZ_CHECK(whole->seek(offsets[i]), "a file could not seek");
    kit::BoundedText<N> t = "stale";
    whole->read_line(t);
    FUZZ_CHECK(t.view() == lines[i], "line " + std::to_string(i) + " read again after a seek: \"" +
                                         fuzz::shown(t.view()) + "\"");
  }
  whole->close();
  FUZZ_CHECK(got == want, "whole file, capacity " + std::to_string(N) + "\ngot  " + joined(got) +
                              "\nwant " + joined(want));

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) < 0) std::abort();
  std::vector<size_t> sizes = block_sizes(bytes.size(), rnd);
  std::thread writer([&] {
    size_t at = 0;
    for (size_t n : sizes) {
      if (::send(sv[1], bytes.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
      at += n;
    }
    ::shutdown(sv[1], SHUT_WR);
  });
  int saved_stdin = ::dup(0);
  ::dup2(sv[0], 0);
  static auto blocks = std::make_unique<kit::LineFile>();
  blocks->open_read(kit::Text(""));  // the standard input: the socket
  got = read_all<N>(*blocks, ops);
  FUZZ_CHECK(!blocks->seek(0), "a socket could seek");
  FUZZ_CHECK(blocks->eof(), "a failed seek moved the reading");
  blocks->close();
  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);
  ::close(sv[0]);  // unblocks the writer should the reader have stopped early
  writer.join();
  ::close(sv[1]);
  FUZZ_CHECK(got == want, "in " + std::to_string(sizes.size()) + " blocks, capacity " +
                              std::to_string(N) + "\ngot  " + joined(got) + "\nwant " +
                              joined(want));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Random rnd{static_cast<uint32_t>(data[1] | data[2] << 8) * 2654435761u + 1u};
  std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  try {
    switch (data[0] % 6) {
      case 0:
        check<1>(bytes, rnd);
        break;
      case 1:
        check<2>(bytes, rnd);
        break;
      case 2:
        check<15>(bytes, rnd);
        break;
      case 3:
        check<28>(bytes, rnd);
        break;
      case 4:
        check<127>(bytes, rnd);
        break;
      default:
        check<255>(bytes, rnd);
        break;
    }
  } catch (const kit::ProgramEnd& e) {
    FUZZ_CHECK(false, "the reader stopped the program with status " + std::to_string(e.status));
  }
  return 0;
}
