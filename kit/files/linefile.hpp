// Line files: text files read and written a line at a time, through a fixed buffer.
// Every failure ends the program with the run-time stop; the location is the caller's.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "line_end.hpp"
#include "name.hpp"
#include "os_file.hpp"
#include "os_place.hpp"
#include "stop.hpp"
#include "text.hpp"

namespace kit {

class LineFile {
 public:
  using Where = kit::Where;

  LineFile() { std::memset(buf_, 0, kLineEndSlack); }
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  // A file still open for writing receives what the buffer holds; an unfinished safe
  // replace is abandoned, leaving the old file as it was.
  ~LineFile();

  // Opens an existing regular file, through its folder (os::Place: no link the rule there
  // does not follow), never waiting; any other kind of file (a FIFO, a device) is refused
  // with code 5. An empty name is the standard input. The name is a text or a FileName,
  // used whole.
  template <typename Name>
  void open_read(const Name& name, Where w = Where::current()) {
    open_read_name(name.view(), w);
  }
  // Creates or empties the file; an empty name is the standard output.
  template <typename Name>
  void open_write(const Name& name, Where w = Where::current()) {
    open_write_name(name.view(), false, w);
  }
  // Like open_write, but the lines go to a temporary file that replaces the old one only
  // when close succeeds; until then, and after any stop, the old file stays whole. The
  // new file takes the old one's owner, group and mode. Where it could not (the folder
  // takes no new file, the file has other names, or this user cannot give a new file its
  // owner and group), the file is written in place at close, after its new length is
  // reserved on the disk, and cut to that length; until then it is left as it was, so a
  // replace opened early and abandoned leaves it whole. A write in place that fails puts
  // the old bytes back. A character device or a FIFO is written as it is. A directory, any other
  // kind of file and a file with no write bit at all (for root too) are refused with
  // code 5 here, before anything is written. A replace of the name this handle last
  // read (or last saved) saves to that very file: where the name now stands for another
  // file or none, code 5, here or at close, and nothing is written.
  template <typename Name>
  void open_replace(const Name& name, Where w = Where::current()) {
    open_write_name(name.view(), true, w);
  }

  // Reads the next line straight into text: CR LF, CR and LF each end a line. The rest
  // of a longer line and the line end are passed over.
  template <int N>
  void read_line(BoundedText<N>& text, Where w = Where::current()) {
    const char* p;
    size_t n;
    if (take_whole_line(p, n)) {
      if (n > static_cast<size_t>(N)) n = N;
      copy_line<N>(text.storage(), p, n);
      text.set_length(n);
    } else {
      text.set_length(read_slow(text.storage(), N, w));
    }
  }
  // The next line where it lies: a view into the buffer when the line lies there whole
  // (the usual case), otherwise read into spare. Either way at most N characters, the rest
  // of a longer line and the line end passed over, as read_line does. The view lasts until
  // the next read, seek or close of this file, and spare is changed only where it is used.
  template <int N>
  std::string_view read_view(BoundedText<N>& spare, Where w = Where::current()) {
    const char* p;
    size_t n;
    if (take_whole_line(p, n)) return {p, n < static_cast<size_t>(N) ? n : N};
    spare.set_length(read_slow(spare.storage(), N, w));
    return spare.view();
  }
  // The next line, as read_view gives it, when it lies whole in the buffer; false when
  // taking it needs the file (the buffer used up, the end, a Ctrl-Z), and then nothing is
  // taken. It never touches the file, so nothing else happens meanwhile (no frame is drawn).
  bool read_buffered(std::string_view& line, size_t cap) {
    const char* p;
    size_t n;
    if (!take_whole_line(p, n)) return false;
    line = {p, n < cap ? n : cap};
    return true;
  }
  // For a reader that finds the lines of the buffer itself (controls_in_64), from the
  // first read on: in a DOS text the buffer is not searched for a Ctrl-Z when it is filled,
  // and the reader ends the text where it meets one (end_text_at). The reads of this file
  // still look for it in what they read themselves.
  void ctrl_z_found_by_reader() { z_by_reader_ = ctrl_z_ends_; }
  bool ctrl_z_ends() const { return ctrl_z_ends_; }
  // The bytes from where reading stands, [at, end), without a look at the file; behind end
  // lie at least kLineEndSlack bytes that may be read, but are no part of the text (the
  // zeros behind what was read). A line whose end is the last byte there is left to
  // read_view, which knows whether an LF follows its CR.
  void buffered(const char*& at, const char*& end) const {
    at = buf_ + pos_;
    end = buf_ + lim_;
  }
  // The same, the buffer filled first where it is used up: false at the end of the text.
  bool next_bytes(const char*& at, const char*& end, Where w = Where::current()) {
    if (!fill(w, false)) return false;
    buffered(at, end);
    return true;
  }
  // Reading goes on at p, a place in [at, end] that buffered gave.
  void taken_to(const char* p) { pos_ = static_cast<size_t>(p - buf_); }
  // The same, where the reader gives the buffer back to the other reads: what it has not
  // looked at is searched for a Ctrl-Z now.
  void leave_at(const char* p) {
    pos_ = static_cast<size_t>(p - buf_);
    if (z_by_reader_) find_ctrl_z(pos_, lim_);
  }
  // The Ctrl-Z at z, which the reader met: the readable text ends there.
  void end_text_at(const char* z) {
    lim_ = static_cast<size_t>(z - buf_);
    ctrl_z_ = true;
  }
  // Skips one line.
  void skip_line(Where w = Where::current()) {
    const char* p;
    size_t n;
    if (take_whole_line(p, n)) return;
    char none;
    read_slow(&none, 0, w);
  }
  // True at the end of the file or in front of a Ctrl-Z.
  bool eof(Where w = Where::current()) {
    if (pos_ < lim_) return false;
    return eof_slow(w);
  }
  // From now until the next open, a Ctrl-Z is a byte like any other, not the end of the
  // text: for a file that no DOS program wrote. Called before the first read.
  void read_ctrl_z_as_byte() { ctrl_z_ends_ = false; }
  // True when the last line read may still go on in a file being written: it ran into the
  // end of the file (or a Ctrl-Z) with no line end, or its line end is a CR that is the
  // file's last byte, whose LF may follow. A line read without the file (one that lay
  // whole in the buffer) never does; the answer lasts until the next read that needs it.
  bool line_unfinished() const { return unfinished_; }

  // Where the next line begins, as an offset in the file (for a later seek).
  long long offset() const { return buf_start_ + static_cast<long long>(pos_); }
  // Goes on reading at an offset that offset() gave; false when the file cannot seek
  // (a pipe), in which case the reading goes on where it was.
  bool seek(long long offset);
  // The file's identity (device, inode, size and time of change); false when unknown.
  bool identity(os::FileIdentity& out) const;
  // Stops the run with code 5 and `reason` (a text that lives to the end of the program)
  // where the open file holds more than `bytes`: a file of the program's own that it never
  // makes so large (a sparse one of another account, say) is not read at all.
  void refuse_above(long long bytes, const char* reason, Where w = Where::current());
  // Why a run as root should not take what the open file holds (see os_owner.hpp); nullptr
  // where it may, and for the standard input.
  const char* untrusted_by_root() const;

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
  // Sends the buffer to the file and makes it durable on disk (a file written in place
  // takes its lines only at close).
  void sync(Where w = Where::current());
  void close(Where w = Where::current());
  // Closes the handle after a failure without writing more: an unfinished safe replace is
  // dropped, so the old file stays as it was. A closed handle stays closed.
  void abandon();

  bool is_open() const { return mode_ != Mode::closed; }
  // True for a replace whose new file takes the name at close (not written in place).
  bool replaces_by_rename() const { return temp_name_[0] != 0; }

 private:
  enum class Mode { closed, reading, writing };
  static constexpr size_t kBufSize = 64 * 1024;

  // The fast path: a line that lies whole in the buffer with the byte after its line end,
  // so that a CR's LF is known too. One search; p and n give the line, and the reading
  // goes on after its line end. A line end that is the last readable byte goes the slow way.
  bool take_whole_line(const char*& p, size_t& n) {
    const char* e = buf_ + lim_;
    p = buf_ + pos_;
    const char* t = find_line_end_padded(p, e);
    if (e - t < 2) return false;
    n = static_cast<size_t>(t - p);
    // CR and LF as one two-byte load: a line end of two bytes.
    constexpr uint16_t kCRLF = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;
    uint16_t two;
    std::memcpy(&two, t, 2);
    pos_ = static_cast<size_t>(t - buf_) + 1 + (two == kCRLF);
    return true;
  }
  // Copies the n bytes of a line (n at most Cap) into a text of capacity Cap. A short line
  // goes as one fixed block, which the text and the buffer both have room for: a move or
  // two, where a copy of n bytes is a loop.
  template <int Cap>
  void copy_line(char* out, const char* p, size_t n) const {
    constexpr size_t kBlock = Cap < 32 ? Cap : 32;
    if (n <= kBlock && p + kBlock <= buf_ + kBufSize) {
      std::memcpy(out, p, kBlock);
    } else if (n) {
      std::memcpy(out, p, n);
    }
  }

  void open_read_name(std::string_view name, Where w);
  void open_write_name(std::string_view name, bool replace, Where w);
  int open_temp(os::SaveWay way, Where w);
  size_t read_slow(char* out, size_t cap, Where w);
  bool eof_slow(Where w);
  bool fill(Where w, bool search_ctrl_z = true);
  // A Ctrl-Z among the readable bytes [from, to) ends the text there.
  void find_ctrl_z(size_t from, size_t to);
  void flush(Where w);
  void drop_temp();
  void reset_buffer();
  void save_in_place(Where w);
  // Makes the host's form of the name (stored for the failure line by the caller).
  void take_name(std::string_view name, Where w, FileOp op);
  [[noreturn]] void fail(int code, FileOp op, int err, Where w) const;

  Mode mode_ = Mode::closed;
  int fd_ = -1;
  bool own_fd_ = false;
  // Reading: bytes pos_..lim_ are readable, lim_..end_ lie behind a Ctrl-Z, which ends
  // the readable contents for good once ctrl_z_ is set. Writing: end_ bytes wait.
  size_t pos_ = 0;
  size_t lim_ = 0;
  size_t end_ = 0;
  bool ctrl_z_ = false;
  bool ctrl_z_ends_ = true;  // a Ctrl-Z ends the readable contents (a DOS text)
  bool z_by_reader_ = false;  // see ctrl_z_found_by_reader()
  bool unfinished_ = false;  // see line_unfinished()
  long long buf_start_ = 0;  // the file offset of buf_[0]
  int temp_slot_ = -1;
  // Written in place: the new lines are held here and written over the old ones at close.
  bool cut_at_close_ = false;
  std::string held_;
  bool replacing_ = false;  // opened by open_replace: only close sends the buffer on
  long long written_ = 0;
  long long synced_at_ = -1;  // written_ at the last sync, -1 before any
  FileName name_;
  bool read_known_ = false;  // name_ was last read or saved, as the file read_id_
  os::FileIdentity read_id_;
  os::Place place_;  // a replace's folder and last name, found once at the open
  char host_name_[kNameMax + 1] = {};
  char temp_name_[kNameMax + 32] = {};
  // Behind the buffer, room for the line end search to read whole blocks. The bytes
  // behind what was read are zeros (set at each fill), so it reads none never written.
  char buf_[kBufSize + kLineEndSlack];
};

}  // namespace kit
