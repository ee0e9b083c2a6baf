// Where a run as root may work: only in folders that no account but root may change, as
// OpenSSH's StrictModes, sudoedit and logrotate decide it. In a folder another account may
// write (and that is not sticky) that account may rename, replace or add any name, a
// folder's too, so no look at a single name can hold; the kernel's permissions are the
// boundary only for a run as an account of its own. So, as root, every folder a name is
// reached through, from / down to the name's folder (for a relative name the folder the run
// is in and every folder above it), must be root's and writable by neither its group nor
// others (the mode's bits, which carry an ACL's mask), or root's with the sticky bit, and
// then the name in it must be root's own (as /tmp is, with the kernel's protected_* rules).
// Runs as other accounts pass everywhere: the kernel bounds what they may do. Part of the
// host's narrow seam, beside os_place.hpp, whose walk asks it at each folder.
#pragma once

#include <string>
#include <string_view>

struct stat;

namespace kit::os {

// The error of a place the gate refuses; map_errno makes it code 5, and the failure line
// names the folder, who may change it and the two ways out.
constexpr int kPlaceOfAnotherAccount = 0x10000 + 16;

// True when this run is root's, so that the gate holds.
bool gate_holds();
// For the tests of the layers under the gate (the link rule, a save's owner and group), as
// root in folders of other accounts: while set, the gate stands aside in this process. No
// program sets it.
bool& gate_aside_for_tests();
struct GateAsideForTests {
  GateAsideForTests() { gate_aside_for_tests() = true; }
  ~GateAsideForTests() { gate_aside_for_tests() = false; }
};
// 0 when the open folder dir, shown as `shown`, may be worked in, else
// kPlaceOfAnotherAccount (what is wrong is kept for the line).
int gate_folder(int dir, std::string_view shown);
// 0 when the folder the run is in and every folder above it may be worked in, as
// gate_folder says; cwd is the open folder the run is in.
int gate_start(int cwd);
// 0 when the name `last` (st: what it is, not followed) of the open folder dir may be
// used: in a sticky folder that others may write it must be root's own, with one name.
int gate_name(int dir, std::string_view shown, std::string_view last, const struct stat& st);

// An account's name, or its number where it has none; the account this run works as.
std::string account_name(unsigned uid);
unsigned effective_user();

// The reason of the last refusal, for the stop line of `program`: the folder, who may
// change it, and the two ways out. It lives to the end of the program.
const char* gate_reason(std::string_view program);

}  // namespace kit::os
