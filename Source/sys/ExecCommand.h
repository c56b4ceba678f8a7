#pragma once
// The one way the agent runs another program: no shell, no PATH search (the path is used
// exactly as given), every argument passed as it is. Blocks until the program ends.
#include <optional>
#include <string>
#include <vector>

// The program could not be started (missing, not executable, no pipe, ...).
inline constexpr int EXEC_STATUS_COULD_NOT_START = -1;
// The program was started but waiting for it failed; its outcome is unknown.
inline constexpr int EXEC_STATUS_WAIT_FAILED = -2;
// A program killed by signal N returns EXEC_STATUS_SIGNAL_BASE - N (SIGKILL → -1009).
inline constexpr int EXEC_STATUS_SIGNAL_BASE = -1000;

// Runs the program at `launchPath` with `arguments` (none = no arguments).
// When `output` is given, the program's standard output is read to its end through a
// pipe and replaces the string's contents (the bytes as written, normally UTF-8); its
// standard error and input stay the agent's. Returns the exit status (0-255) or one of
// the negative EXEC_STATUS_ values above; for a negative result `failureReason`, when
// given, receives a one-line explanation.
int ExecCommand(const std::string& launchPath, const std::optional<std::vector<std::string>>& arguments,
                std::string* output, std::string* failureReason = nullptr);

// The signal that ended the program for a status from ExecCommand; 0 when it was not killed.
int ExecStatusSignal(int status);
