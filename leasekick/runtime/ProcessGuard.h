#pragma once
// The tool runs set-user-ID root on behalf of an ordinary user. Before anything else it
// makes its process safe to work in, and afterwards it holds the superuser's rights only
// around the operations that need them.
#include "logic/PrivilegeRules.h"

#include <string>

// Closes every inherited descriptor above 2 (and opens /dev/null on a closed 0-2),
// clears the environment apart from a fixed PATH, sets umask 022, and lowers the
// effective user to the real one (the saved user keeps the superuser for later).
void SecureProcessStart();

ProcessUsers CurrentProcessUsers();

// The running program's own file, from /proc/self/exe (never argv[0]).
std::string OwnExecutablePath();

// Raises the effective user to the superuser for the guard's life when the saved user
// allows it; does nothing in a run that already is the superuser or cannot become it.
class SuperuserScope {
public:
    SuperuserScope();
    ~SuperuserScope();
    SuperuserScope(const SuperuserScope&) = delete;
    SuperuserScope& operator=(const SuperuserScope&) = delete;

private:
    bool raised_ = false;
    uid_t previous_ = 0;
};

// In a freshly forked child about to run another program: real, effective and saved
// user and group become the superuser, supplementary groups are dropped. False when
// the process has no way to become the superuser.
bool BecomeSuperuserCompletely();

// In a freshly forked child: drops every privilege for good (all users and groups
// become the real ones).
bool DropToRealUserCompletely();
