/*
 * Wraps the `ip` program for the namespace tests and tracks the links they create. RunIp finds the
 * binary, runs it through ExecCommand and returns its exit status and captured output. Ip and
 * IpOutput layer test assertions over RunIp, and NamespaceLinks records each created link name so
 * its destructor can delete them in reverse order.
 */
#include "NetTestSupport.h"

#include "sys/ExecCommand.h"

#include <algorithm>
#include <cctype>
#include <unistd.h>

namespace {

// Tries the fixed install paths in order and returns the first one that is executable, or an empty
// path when none is.
std::string ipProgram() {
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return {};
}

} // namespace

int RunIp(const std::vector<std::string>& arguments, std::string* output) {
    std::string captured;
    const int status = ExecCommand(ipProgram(), arguments, &captured);
    // The output is copied only when the caller asked for it.
    if (output != nullptr) *output = captured;
    return status;
}

void Ip(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const auto& argument : arguments) joined += argument + " ";
    // ASSERT_EQ returns from this helper only, so a failing step ends Ip but not the calling test.
    ASSERT_EQ(RunIp(arguments), 0) << "ip " << joined;
}

std::string IpOutput(const std::vector<std::string>& arguments) {
    std::string output;
    EXPECT_EQ(RunIp(arguments, &output), 0);
    return output;
}

NamespaceLinks::~NamespaceLinks() {
    // Deletes the links newest first. Statuses are not checked, so a link that is already gone
    // does not fail the test.
    for (auto name = names_.rbegin(); name != names_.rend(); ++name) RunIp({"link", "del", *name});
}

void NamespaceLinks::addEthernet(const std::string& name) {
    if (RunIp({"link", "add", name, "type", "dummy"}) == 0) {
        names_.push_back(name);
        return;
    }
    // When the dummy driver is missing, only the veth end `name` is recorded, and deleting it also
    // removes the "p" peer.
    addVethPair(name, name + "p");
    setUp(name + "p");
}

void NamespaceLinks::addVethPair(const std::string& name, const std::string& peer) {
    Ip({"link", "add", name, "type", "veth", "peer", "name", peer});
    names_.push_back(name); // deleting one end removes both
}

bool NamespaceLinks::addIdleTun(const std::string& name) {
    if (RunIp({"tuntap", "add", "dev", name, "mode", "tun"}) != 0) return false;
    names_.push_back(name);
    return true;
}

void NamespaceLinks::setUp(const std::string& name) { Ip({"link", "set", name, "up"}); }

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}
