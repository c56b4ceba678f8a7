#pragma once
// The agent runs once per user: a lock on a file in the user's runtime folder
// ($XDG_RUNTIME_DIR/kepagent), else in the user's agent folder. The lock is held for the
// life of the process and goes with it, so a crashed agent never blocks the next start.
#include "sys/Paths.h"

#include <string>

class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const Paths& paths);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another agent of this user holds the lock. A lock file that cannot be
    // made at all does not stop the agent (nothing else could tell two agents apart).
    bool acquire();
    const std::string& path() const { return m_Path; }

private:
    std::string m_Path;
    int m_Descriptor = -1;
};
