// The run record's text (marune.run beside the week file): what a run that is stopped at
// any point leaves for the next one to settle. One line a fact, a key first and its
// fields after it, each after a tab; lines that begin with "#" are comments. The keys come
// in this order only (a started record may name a lock again, when it was taken again):
//
//   target  report|notices  NAME          the target's last name, as the publish found it
//                                         (the file a permitted link leads to)
//   lock    FOLDER  NAME  DEV  INODE  OWNER   a board's lock the run took, and the owner
//                                         line it wrote in it ("marune PID BOOT")
//   pending                               the run's files are whole and durable: the commit
//   week    N                             the week the week file is to hold (not on TEST)
//   state   station  marune.pos.new  DEV  INODE   the state file as the run will write it
//   rename  FOLDER  NAME  DEV  INODE  SIZE  OWN  CUT  COPIED
//                                         a staged file that takes its target's name: its
//                                         size, where the run's own messages begin in it
//                                         (the bytes before OWN are the waiting mail copied,
//                                         the target's first CUT bytes, up to a Ctrl-Z, and
//                                         an end for an unfinished last message)
//   append  FOLDER  NAME  DEV  INODE  SIZE  OWN  CUT  COPIED
//                                         a target written in place: the staged bytes go
//                                         after its first CUT bytes
//   whole                                 the pending record's last line
//   published                             every target holds the run's messages
//
// COPIED is the target as the run copied it: DEV INODE SIZE CTIME (its time of change in
// nanoseconds), or four "-" where there was none. A match of device and inode proves the
// same file only within one folder (a folder attached again may get another device
// number, so names in a folder the record names are matched by inode); a match of size
// and time of change besides proves it unchanged.
//
// FOLDER is "station" (the week file's folder), "report" or "notices" (the folder of the
// target the settings name for it), each opened as the publish opens it, so that a run
// from another folder settles the same. NAME is a last name of a form this program makes:
// in a target's folder ".TARGET.XXXXXX" (six letters or digits) or the target's lock
// (the import name as the settings give it, with the extension ".lck"; it stands beside
// that name, where a target is a link); in the station's folder only the state copy
// (marune.pos.new, after the name part place 5 of the settings may give). A record with a
// line of another key, folder, form or order is no record of this program's.
#pragma once

#include <string>
#include <string_view>

#include "os_file.hpp"

namespace marune {

// The folders a record's names stand in.
enum class Folder { station, report, notices };
constexpr int kFolders = 3;

struct RunRecord {
  static constexpr int kNameCap = 256;
  // Which file: its device and inode.
  struct FileId {
    unsigned long long device = 0, inode = 0;
    bool operator==(const FileId&) const = default;
  };
  // How it stood: its size and its time of change.
  struct FileState {
    long long size = 0, change_ns = 0;
    bool operator==(const FileState&) const = default;
  };
  struct Name {
    Folder folder = Folder::station;
    char last[kNameCap] = {};
    FileId id;
  };
  static constexpr int kOwnerCap = 128;
  struct Lock : Name {
    char owner[kOwnerCap] = {};  // the line the run wrote in it, without its line end
  };
  // A target's part of the publish.
  struct Publish {
    bool in_place = false;  // append; else rename
    long long cut = 0;      // the target's bytes copied: its size up to a Ctrl-Z
    long long size = 0;     // the staged file's size
    long long own = 0;      // where the run's own messages begin in it
    Name staged;
    bool copied = false;     // a target was there when it was copied:
    FileId copied_id;        // which file,
    FileState copied_state;  // and how it stood
  };
  static constexpr int kLocks = 2, kFiles = 2;

  char targets[2][kNameCap] = {};  // report's, notices' (empty: standard output, a device)
  Lock locks[kLocks];
  int lock_count = 0;
  bool pending = false;
  bool has_week = false;
  int week = 0;
  bool has_state = false;
  Name state;
  Publish files[kFiles];
  int file_count = 0;
  bool whole = false;
  bool published = false;

  // The record's lines: its title and targets, its locks, and from `pending` on the rest.
  std::string text() const;
  // Reads a record's text: nullptr, or what makes it no record of this program's.
  const char* read(std::string_view text);
  // The place of the lock of that name in locks: its own, or the next free one
  // (lock_count); -1 where the table is full.
  int lock_slot(Folder f, const char* last) const;
};

// The lines of one name, a lock's or a file's, as text() writes them (their first fields).
std::string record_line(std::string_view key, const RunRecord::Name& n);
std::string record_line(const RunRecord::Lock& l);
// The last name of a path.
std::string_view last_of(std::string_view path);

}  // namespace marune
