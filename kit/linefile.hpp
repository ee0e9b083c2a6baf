// Line files: text files read and written a line at a time, through a fixed buffer.
// Every failure ends the program with the run-time stop; the location is the caller's.
#pragma once

#include <string_view>

#include "stop.hpp"
#include "text.hpp"

namespace kit {

class LineFile {
 public:
  using Where = kit::Where;

  LineFile() = default;
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  // A file still open for writing receives what the buffer holds; an unfinished safe
  // replace is abandoned, leaving the old file as it was.
  ~LineFile();

  // Opens an existing file; an empty name is the standard input.
  template <int N>
  void open_read(const BoundedText<N>& name, Where w = Where::current()) {
    open_read_name(name.view(), w);
  }
  // Creates or empties the file; an empty name is the standard output.
  template <int N>
  void open_write(const BoundedText<N>& name, Where w = Where::current()) {
    open_write_name(name.view(), false, w);
  }
  // Like open_write, but the lines go to a temporary file that replaces the old one only
  // when close succeeds; until then, and after any stop, the old file stays whole. Where
  // the folder takes no new file, the file is written in place and cut to its new length
  // at close; it is never emptied at the open, so a replace opened early and abandoned
  // leaves the file as it was.
  template <int N>
  void open_replace(const BoundedText<N>& name, Where w = Where::current()) {
    open_write_name(name.view(), true, w);
  }

  // Reads the next line; the rest of a longer line and the line end are passed over.
  template <int N>
  void read_line(BoundedText<N>& text, Where w = Where::current()) {
    char tmp[N];
    size_t n = read_line_into(tmp, N, w);
    text.assign(tmp, n);
  }
  // Skips one line.
  void skip_line(Where w = Where::current()) { read_line_into(nullptr, 0, w); }
  // True at the end of the file or in front of a Ctrl-Z.
  bool eof(Where w = Where::current());

  void write(std::string_view s, Where w = Where::current());
  template <int N>
  void write(const BoundedText<N>& t, Where w = Where::current()) {
    write(t.view(), w);
  }
  void writeln(Where w = Where::current()) { write(std::string_view("\r\n", 2), w); }
  void writeln(std::string_view s, Where w = Where::current()) {
    write(s, w);
    writeln(w);
  }
  template <int N>
  void writeln(const BoundedText<N>& t, Where w = Where::current()) {
    write(t.view(), w);
    writeln(w);
  }
  // Sends the buffer to the file and makes it durable on disk.
  void sync(Where w = Where::current());
  void close(Where w = Where::current());

  bool is_open() const { return mode_ != Mode::closed; }
  // True for a replace whose new file takes the name at close (not written in place).
  bool replaces_by_rename() const { return temp_name_[0] != 0; }

 private:
  enum class Mode { closed, reading, writing };
  static constexpr size_t kBufSize = 64 * 1024;

  void open_read_name(std::string_view name, Where w);
  void open_write_name(std::string_view name, bool replace, Where w);
  size_t read_line_into(char* out, size_t cap, Where w);
  bool fill(Where w);
  void flush(Where w);
  void drop_temp();

  Mode mode_ = Mode::closed;
  int fd_ = -1;
  bool own_fd_ = false;
  size_t pos_ = 0;
  size_t end_ = 0;
  int temp_slot_ = -1;
  bool cut_at_close_ = false;  // written in place: cut to written_ bytes at close
  long long written_ = 0;
  char host_name_[1024] = {};
  char temp_name_[1100] = {};
  char buf_[kBufSize];
};

}  // namespace kit
