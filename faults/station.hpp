// The files the fault tests run the programs on: a small MARUNE station (settings, week
// file and a log with connects and downloads), a swap-exception file and an ID file.
#pragma once

#include <string>

#include "child.hpp"
#include "tree.hpp"

namespace faults {

// Where the test build put the programs.
std::string kolvert_exe();
std::string marune_exe();
std::string tessil_exe();

// MARUNE's settings: week file, log, notices and report in the directories given (each
// "" or ending in "/").
std::string marune_settings(const std::string& week_dir = "", const std::string& log_dir = "",
                            const std::string& notices = "notices.imp",
                            const std::string& report = "report.imp");
// Week 7 and its log, with `downloads` downloads after a connect.
std::string week_file();
std::string week_log(int downloads = 40);
// Writes marune.cfg, marune.id and fbblog.7 into dir of the tree.
void write_station(const Tree& t, const std::string& dir = "", int downloads = 40);

// (A step of these that fails throws std::runtime_error.)
// The example Linux station (settings, week file, log/ with two weeks' logs) and a mail.in
// with a message waiting, the logs' times set in the board's order.
void linux_station(const Tree& t);

// The second account of the tests run by root: whether setpriv can start it, and a command
// line run as it in the tree's folder.
bool has_setpriv();
Child as_other(const Tree& t, const std::string& script);
// The station folder as the board's group may write it, and a root-only folder "secret".
void shared_folder(const Tree& t);

// Why a run of program as root stops at the gate: the folder that `who` ("the group
// nogroup") may change, or (sticky) the name in a sticky folder that is account's, and the
// two ways out.
// The second account's name and its group's, as the gate's line gives them.
std::string second_account();
std::string second_group();
std::string at_gate(const std::string& folder, const std::string& who,
                    const std::string& program = "marune");
std::string at_gate_sticky(const std::string& path, const std::string& account,
                           const std::string& program = "marune");
std::string second_name_at_gate(const std::string& path, const std::string& program = "marune");

// A run held in the middle of its week: the notices (in dir of the tree) as a named pipe
// that the test holds open for reading and leaves unread. With more notices than the pipe
// holds (kHeldDownloads, written by write_station), the run waits in its write, for up to
// a minute, its lock held and its report staged, until the test reads (drain) or stops
// it. The reading end, or -1.
constexpr int kHeldDownloads = 2000;
int unread_notices(const Tree& t, const std::string& dir = "");
// True once the pipe is full, so that the run waits in its write (within 30 s).
bool run_waits(int fd);
// Everything the run writes there, until it closes it.
std::string drain(int fd);

// Starts MARUNE in the tree's folder, with no arguments and its standard descriptors on
// /dev/null, for a test that acts on it while it runs; returns the child's pid.
int start_marune(const Tree& t);

// What a complete run leaves in the week file.
std::string advanced_week_file();
// The report's last line but "/EX": the title line.
std::string marune_header();

// A swap-exception file of n entries, and an ID file of n entries.
std::string swap_file(int entries = 12);
std::string id_file(int entries = 50);

}  // namespace faults
