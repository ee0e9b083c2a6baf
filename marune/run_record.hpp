// The run record's text (marune.run beside the week file): what a run that is stopped at
// any point leaves for the next one to settle. One line a fact, a key first and its
// fields after it, each after a tab; lines that begin with "#" are comments:
//
//   target  report|notices  NAME          the target's last name, as the settings name it
//   lock    FOLDER  NAME  DEV  INODE      a board's lock the run took (a started run too)
//   pending                               the run's files are whole and durable: the commit
//   week    N                             the week the week file is to hold (not on TEST)
//   state   station  marune.pos.new  DEV  INODE   the state file as the run will write it
//   rename  FOLDER  NAME  DEV  INODE      a staged file that takes its target's name
//   append  FOLDER  NAME  DEV  INODE  SIZE   a target written in place: cut back to SIZE,
//                                            then the staged file's bytes written after it
//   whole                                 the pending record's last line
//   published                             every target holds the run's messages
//
// FOLDER is "station" (the week file's folder), "report" or "notices" (the folder of the
// target the settings name for it), each opened as the publish opens it, so that a run
// from another folder settles the same. NAME is a last name of a form this program makes:
// in a target's folder ".TARGET.XXXXXX" (six letters or digits) or the target's lock
// (TARGET with the extension ".lck"); in the station's folder only the state copy
// (marune.pos.new, after the name part place 5 of the settings may give). A record with a
// line of another key, folder or form is no record of this program's.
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
  struct Name {
    Folder folder = Folder::station;
    char last[kNameCap] = {};
    kit::os::FileIdentity id;  // its device and inode (size and time are not kept)
  };
  // A target's part of the publish.
  struct Publish {
    bool in_place = false;  // append; else rename
    long long cut = 0;      // in place: the target's size before the run's bytes
    Name staged;
  };
  static constexpr int kLocks = 2, kFiles = 2;

  char targets[2][kNameCap] = {};  // report's, notices' (empty: standard output, a device)
  Name locks[kLocks];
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

// The lines of one name, a lock's or a file's, as text() writes them.
std::string record_line(std::string_view key, const RunRecord::Name& n);
// The last name of a path.
std::string_view last_of(std::string_view path);

}  // namespace marune
