/*
 * Decides installation and privilege repair from the process's three user IDs alone; installing,
 * and setting the installed file's mode, need a real user ID of 0.
 */
#include "logic/PrivilegeRules.h"

bool InstallationAllowed(const ProcessUsers& users) { return users.real == 0; }

PrivilegeRepair ChoosePrivilegeRepair(const ProcessUsers& users, bool pathIsInstalledTool) {
    if (users.real == 0)
        return pathIsInstalledTool ? PrivilegeRepair::SetInstalledMode : PrivilegeRepair::SkipUninstalledCopy;
    // A zero effective or saved ID means the set-user-ID bit took effect, so nothing is repaired.
    if (users.effective == 0 || users.saved == 0) return PrivilegeRepair::AlreadyPrivileged;
    return PrivilegeRepair::AskAdministrator;
}
