/*
 * Collects the live process state into PackagerInputs: the paths, a copy of every environment
 * entry, five named values and the OS facts.
 */
#include "collect/PackagerInputs.h"

#include "sys/OsIdentity.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

extern char** environ;

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable gives an empty string, the same as one set to nothing.
    return value != nullptr ? std::string(value) : std::string();
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the zeroed buffer keeps a terminator even when the name is
    // truncated.
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return std::string(name);
}

} // namespace

PackagerInputs GatherLiveInputs() {
    PackagerInputs inputs{Paths::fromProcess(), {}, {}, {}};
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable)
        inputs.environmentLines.emplace_back(*variable);
    inputs.environmentValues = {environmentValue("HOME"), hostName(), environmentValue("LOGNAME"),
                                environmentValue("USER"), environmentValue("PATH")};
    const OsFacts facts = ReadLiveOsFacts();
    inputs.osInfo = {facts.major, facts.minor, facts.patch, GetMacOSVersionString(facts), GetMacOSArchitecture(facts)};
    return inputs;
}
