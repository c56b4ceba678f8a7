#pragma once
// Starting other programs from the tool: by absolute path, never through a shell, with
// the tool's cleared environment, and with exactly the rights each one needs.
#include <string>
#include <vector>

// Runs `command` (absolute program path first) as the superuser and waits for it. Its
// standard output goes to standard error, so the tool's own output stays as the agent
// expects it. The exit status, or −1 when it could not be started or did not exit.
int RunAsSuperuser(const std::vector<std::string>& command);

// Runs `command` with nothing but the real user's rights and keeps at most `limit` bytes
// of its standard output in `output`. The exit status, or −1.
int RunAsRealUserCapturing(const std::vector<std::string>& command, std::string& output, size_t limit);

// Starts `command` as the superuser in a session of its own, standard streams on
// /dev/null, and does not wait for it (a DHCP client that runs on). True when the
// program was started.
bool StartDetachedAsSuperuser(const std::vector<std::string>& command);

// Asks polkit, through pkexec, to run `program` with `arguments` as the superuser. pkexec
// runs with the caller's real user and no privilege of the tool, so polkit judges the
// real caller. Reads at most 128 bytes of its output and discards them; does not wait.
// 0 when pkexec started, otherwise the error number.
int StartAdministratorRequest(const std::string& program, const std::vector<std::string>& arguments);
