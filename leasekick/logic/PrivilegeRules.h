#pragma once
// When the tool may install itself and how it restores its own privileges. The
// set-user-ID bit alone never authorises either: only a caller whose real user is the
// superuser, or a second run that an administrator authorised through polkit (which
// then runs with the superuser as its real user).
#include <string_view>
#include <sys/types.h>

inline constexpr std::string_view LEASEKICK_INSTALLED_PATH = "/sbin/leasekick";
inline constexpr std::string_view PKEXEC_PROGRAM = "/usr/bin/pkexec";

struct ProcessUsers {
    uid_t real = 0;
    uid_t effective = 0;
    uid_t saved = 0;
};

// Copying the running program to the installed path.
bool InstallationAllowed(const ProcessUsers& users);

enum class PrivilegeRepair {
    SetInstalledMode,     // the superuser's own run: owner and group 0, mode 4755, on the installed file
    SkipUninstalledCopy,  // the superuser's run of a copy elsewhere: no file other than the installed one is made set-user-ID
    AlreadyPrivileged,    // the set-user-ID bit works: nothing to repair
    AskAdministrator,     // no privileges at all: run the same command again through pkexec
};

PrivilegeRepair ChoosePrivilegeRepair(const ProcessUsers& users, bool pathIsInstalledTool);
