#pragma once
// Installing the tool at "/sbin/leasekick" and restoring its set-user-ID privileges.
#include <string>
#include <vector>

// leasekick -i: copies the running program (read through /proc/self/exe) to the installed
// path and repairs that file's privileges. Only a run whose real user is the superuser
// copies; any other run goes to the privilege repair of the running program with
// `arguments`, so that an administrator-authorised second run can install. True when the
// copy was made.
bool InstallOwnProgram(const std::vector<std::string>& arguments);

// Restores the privileges of the tool at `path`: the superuser's own run sets the
// installed file's owner, group and mode; a run that already has the superuser's rights
// through the set-user-ID bit does nothing; a run without any asks an administrator,
// through pkexec, to run `path` with `arguments`.
void RepairPrivileges(const std::string& path, const std::vector<std::string>& arguments);
