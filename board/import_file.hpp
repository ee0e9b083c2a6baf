// Files of messages for the board's mail import, which the board picks up by itself while
// it runs. A run's messages gather in a new file beside the target, under a name the board
// does not import; publish then takes the board's own lock, and gives them the target's
// name with one rename, after the messages that still wait there. A run that stops before
// the commit point (a commit record's pending) publishes nothing: its new files and a
// lock it holds are removed like the kit's other temporary files, and the targets stay as
// they were; past it, they stay for the record. A device or a FIFO is written as the lines
// come; standard output gets the messages whole at publish.
#pragma once

#include <cstring>
#include <string_view>

#include "name.hpp"
#include "os_file.hpp"
#include "os_place.hpp"
#include "stop.hpp"
#include "text.hpp"

namespace board {

using kit::BoundedText;
using kit::FileName;
using kit::ProgramEnd;
using kit::Where;

// The board reads a line in pieces of this many characters, and a piece that begins with
// "/EX" or "/AB" ends or aborts the message.
constexpr size_t kImportWidth = 79;

// The length of the first line a long line is folded into: at most `width`, and shorter
// where the rest would begin with "/", so that only a real "/EX" starts a line. Where a run
// of "/" leaves no such break, the piece is `width` long and the line that goes on gets a
// leading blank (so it has room for kImportWidth - 1 characters of the text).
size_t import_piece(std::string_view rest, size_t width = kImportWidth);

class BoardLocks;

// A file a publish has staged for a target, as a commit record keeps it: by the target's
// folder and its last name there.
struct Staged {
  int target;                       // 0: the first file given to publish, 1: the second
  bool in_place;                    // written into the target after `cut`; else renamed
  long long cut;                    // the target's bytes copied: its size up to a Ctrl-Z
  long long own;                    // where the run's own messages begin in the staged file
  const char* name;                 // the staged file's last name, beside the target
  kit::os::FileIdentity id;         // the staged file itself, with its size
  bool copied;                      // a target was there when it was copied:
  kit::os::FileIdentity copied_id;  // that file as it stood (its size and time of change)
};

// What a caller keeps of a publish, so that the next run can finish a run stopped anywhere
// after its commit point (the record's pending), and knows the files of one stopped before.
class CommitRecord {
 public:
  // Right before the publish's files are taken from the signals' table (a signal then
  // leaves them, and the board's locks): the record is to stay on a signal from now on.
  virtual void hold() noexcept {}
  // Every file is whole and durable, the board's locks too, and no target changed yet.
  // What is recorded must be durable when this returns: it is the commit point.
  virtual void pending(const Staged* files, int n, kit::Where w) = 0;
  // The publish stopped before its commit point: the record is to go. False where it could
  // not; the publish's files are then left for the next run to settle.
  virtual bool dropped() noexcept = 0;
  // The board's lock for target (0 or 1) was taken, under its last name beside the target.
  // `owner` is the line written in it, without its line end.
  virtual void locked(int /*target*/, const char* /*lock*/, const kit::os::FileIdentity& /*id*/,
                      std::string_view /*owner*/, kit::Where /*w*/) {}
  // Every target holds the run's messages, durably; the board's locks go next.
  virtual void published(kit::Where /*w*/) {}
  // A stop after the commit point: the record stays, and e's line is to say what is out
  // (`out`: some target holds the run's messages already) and what the next run does.
  virtual void stopped_after_commit(kit::ProgramEnd& /*e*/, bool /*out*/) noexcept {}

 protected:
  ~CommitRecord() = default;
};

class ImportFile {
 public:
  ImportFile() = default;
  ImportFile(const ImportFile&) = delete;
  ImportFile& operator=(const ImportFile&) = delete;
  // An unpublished new file is removed.
  ~ImportFile();

  // Starts the new file beside the target; an empty name is the standard output. A target
  // that a save may not write is refused here, before anything is written.
  template <int N>
  void open(const BoundedText<N>& name, Where w = Where::current()) {
    open_name(name.view(), w);
  }
  // Notes what the target shows of the board now, before the run makes any file of its
  // own beside it: publish then tells the board's traces from the run's own changes.
  template <int N>
  void note_board(const BoundedText<N>& name) {
    note_board_name(name.view());
  }
  // From now on, open looks at the target as it would for a real run, making nothing, and
  // the messages go to standard output instead: a run that only shows what it would publish.
  // A target a real run would refuse does not stop a preview: it is noted here instead.
  void preview_only() { preview_ = true; }
  // True, with e filled as the real run's stop, when a preview's target would be refused.
  bool would_fail(ProgramEnd& e) const;

  // The current line is built from parts, then ended; a line longer than kImportWidth is
  // folded into several.
  void add(std::string_view s) {
    size_t room = kLineCap - line_len_;
    size_t n = s.size() < room ? s.size() : room;
    if (n) std::memcpy(line_ + line_len_, s.data(), n);
    line_len_ += n;
  }
  // A literal's length is known, so it goes as one fixed copy.
  template <size_t M>
  void add(const char (&s)[M]) {
    constexpr size_t n = M - 1;
    if (line_len_ + n <= kLineCap) {
      std::memcpy(line_ + line_len_, s, n);
      line_len_ += n;
    } else {
      add(std::string_view(s, n));
    }
  }
  // A short text goes as one fixed block of its storage, which is always there.
  template <int N>
  void add(const BoundedText<N>& t) {
    constexpr size_t kBlock = N < 32 ? N : 32;
    const size_t n = static_cast<size_t>(t.length());
    if (n <= kBlock && line_len_ + kBlock <= kLineCap) {
      std::memcpy(line_ + line_len_, t.data(), kBlock);
      line_len_ += n;
    } else {
      add(t.view());
    }
  }
  // A text right-aligned in a field of width (blanks first, never cut), as FIELD writes
  // it; a short text in a field of up to 32 is two fixed copies.
  template <int N>
  void add_field(const BoundedText<N>& t, size_t width) {
    constexpr size_t kBlock = N < 32 ? N : 32;
    const size_t n = static_cast<size_t>(t.length());
    if (n <= kBlock && width <= 32 && line_len_ + 64 <= kLineCap) {
      const size_t pad = n < width ? width - n : 0;
      std::memset(line_ + line_len_, ' ', 32);
      std::memcpy(line_ + line_len_ + pad, t.data(), kBlock);
      line_len_ += pad + n;
    } else {
      for (size_t i = static_cast<size_t>(t.length()); i < width; ++i)
        add(" ");
      add(t.view());
    }
  }
  // Cuts the current line to n characters, as a composed text of that capacity would be.
  void cut(size_t n) {
    if (line_len_ > n) line_len_ = n;
  }
  // Most lines fit one piece and the buffer: one copy of a fixed block (the line and
  // the buffer both have room for a whole piece), with no folding to look for.
  [[gnu::always_inline]] void end_line(Where w = Where::current()) {
    if (open_ && line_len_ <= kImportWidth && kBufSize - end_ >= kImportWidth + 2) {
      std::memcpy(buf_ + end_, line_, kImportWidth + 1);
      end_ += line_len_;
      buf_[end_++] = '\r';
      buf_[end_++] = '\n';
      written_ += static_cast<long long>(line_len_ + 2);
      line_len_ = 0;
      return;
    }
    end_line_slow(w);
  }
  void line(std::string_view s, Where w = Where::current()) {
    add(s);
    end_line(w);
  }
  template <size_t M>
  void line(const char (&s)[M], Where w = Where::current()) {
    add(s);
    end_line(w);
  }
  template <int N>
  void line(const BoundedText<N>& t, Where w = Where::current()) {
    add(t);
    end_line(w);
  }

  // Lines laid out once as end_line lays them out (folded, each with its CR LF), to be
  // added to a file many times as they are: the fixed lines of a message.
  class Block {
   public:
    // Room for four lines of 255 characters, folded, and a few short ones.
    static constexpr size_t kCap = 2048;
    void clear() { len_ = 0; }
    // Adds a line; one that would not fit is left out whole (no caller comes near that).
    void line(std::string_view s);
    std::string_view view() const { return {bytes_, len_}; }

   private:
    size_t len_ = 0;
    char bytes_[kCap];
  };
  // Adds the block's lines after the current line, which is ended first if it holds text.
  [[gnu::always_inline]] void add_block(const Block& b, Where w = Where::current()) {
    if (line_len_) end_line(w);
    const std::string_view v = b.view();
    if (open_ && kBufSize - end_ > v.size()) {
      std::memcpy(buf_ + end_, v.data(), v.size());
      end_ += v.size();
      written_ += static_cast<long long>(v.size());
      return;
    }
    add_block_slow(v, w);
  }

  // Publishes both files: each is made durable, then takes its target's name after what
  // the target holds (an unfinished last message there is ended with "/EX" first, and
  // standard error says so). Files with one target give one file, a's messages first.
  // Standard output and a device take their messages first: a file takes its name only
  // after they took everything, and a failure before the commit point publishes no file.
  // With a record, its pending is the commit point (see CommitRecord); from then on a stop
  // leaves the files still to be written out and the board's locks for the next run, and
  // none is removed by a signal. A target written in place joins the commit: its bytes
  // are staged beside it and written after its size before the run.
  static void publish(ImportFile& a, ImportFile& b, Where w = Where::current(),
                      CommitRecord* record = nullptr);
  // A target written in place takes the staged file's bytes (`from`, of `size` bytes, the
  // run's own from `own` on) after its first `cut`, once, made durable; a run stopped while
  // it wrote, and a settle after it, write the same. Where the target is as it was copied
  // (`copied` bytes), or the bytes after `cut` are the staged bytes begun, they are
  // written from `cut` on (what follows a Ctrl-Z there is no message); where it grew
  // since, after what it holds now, so that nothing another program added is lost. 0, 1
  // where it holds them already, kInPlaceChanged where what follows `cut` is neither, or
  // -1 with errno.
  // `begin`: where in the staged file the bytes to write begin (0, or `own` for a target
  // that is not the file copied, which gets only the run's own messages).
  static int write_in_place(int target, long long cut, long long copied, int from, long long size,
                            long long own, long long begin = 0);
  static constexpr int kInPlaceChanged = 2;
  // Adds the bytes of the open file, from where it is read to its end, as they are (the
  // messages of a run that was stopped).
  void copy_in(int fd, Where w = Where::current());
  // True after a publish that had to end an unfinished message in the target.
  bool ended_old() const { return ended_old_; }

 private:
  static constexpr size_t kLineCap = 1024;
  static constexpr size_t kBufSize = 64 * 1024;

  void open_name(std::string_view name, Where w);
  void note_board_name(std::string_view name);
  void open_stdout(Where w);
  void end_line_slow(Where w);
  void add_block_slow(std::string_view laid_out, Where w);
  void put(const char* s, size_t n, Where w);
  void flush(Where w);
  // Removes the new files: 0, or the errno of one that could not be removed.
  int drop();
  // Builds the file that will take the target's name: old messages, then ours.
  struct DiskFiles;
  static void sort_out(ImportFile& a, ImportFile& b, DiskFiles& disk, Where w);
  static void take_locks(DiskFiles& disk, BoardLocks& locks, CommitRecord* record, Where w);
  static void build_all(DiskFiles& disk, ImportFile& b, Where w);
  static bool commit(DiskFiles& disk, ImportFile& a, ImportFile& b, BoardLocks& locks,
                     CommitRecord* record, Where w);
  static void write_all_out(DiskFiles& disk, ImportFile& a, ImportFile& b, BoardLocks& locks,
                            CommitRecord* record, Where w);
  static void prepare(ImportFile& first, ImportFile* second, Where w);
  static void build_final(ImportFile& first, ImportFile* second, Where w);
  int open_old(Where w);
  void make_final(int old, Where w);
  void append_stage(ImportFile& from, Where w);
  // After the commit point: the final file takes the name, or its bytes go into the target.
  void write_out(Where w);
  int drop_final();
  // Forgets the new files without removing them, and takes them from the signals' table.
  void keep_files();
  // After the rename: what was added to the old file since it was copied, after ours.
  void take_late_append(Where w);
  // After the rename, under the lock: a remove by the board that read the old file, late.
  void watch_late_remove(Where w);
  static constexpr long long kLateRemoveNs = 8LL * 1000000000LL;

  bool open_ = false;
  bool preview_ = false;
  int refused_code_ = 0, refused_err_ = 0;  // what a real run would meet
  const char* refused_reason_ = nullptr;
  FileName refused_name_;   // and on which file
  bool to_stdout_ = false;  // staged in a file with no name, for standard output at publish
  bool direct_ = false;     // a device or a FIFO, written as the lines come
  bool in_place_ = false;   // a file whose owner or other names a new file could not keep
  long long cut_ = 0;       // the target's bytes copied (in place: the run's go after them)
  long long own_ = 0;       // where the run's own messages begin in the final file
  bool ended_old_ = false;
  bool out_ = false;         // the target took the messages (its name, or the bytes in place)
  bool board_read_ = false;  // the board had read the target since it changed, at the lock
  int fd_ = -1;
  int slot_ = -1;
  FileName name_;                        // the target as the program names it
  char target_[kit::kNameMax + 1] = {};  // its host name
  kit::os::Place place_;                 // its folder and last name, found once at the open
  char stage_[kit::kNameMax + 32] = {};  // the new file, until published
  // The file that takes the target's name: the stage itself, or one made at publish; in
  // place, the bytes to write after the target's own.
  int final_fd_ = -1;
  int final_slot_ = -1;
  char final_[kit::kNameMax + 32] = {};
  bool final_is_stage_ = false;
  // What the target was when the final file was made from it: the rename waits for a match.
  bool had_old_ = false;
  kit::os::FileIdentity old_id_{};
  int old_fd_ = -1;  // the old file, read to its end when it was copied
  // note_board: when it was called, and the board's trace on the target then.
  long long run_start_ns_ = 0, board_trace_ns_ = 0;
  size_t line_len_ = 0;
  size_t end_ = 0;
  long long written_ = 0;  // bytes of our own messages
  static constexpr size_t kWritebackStep = 4 << 20;
  size_t unsent_ = 0;  // bytes written since the disk was last asked to take them
  char line_[kLineCap];
  char buf_[kBufSize];
};

}  // namespace board
