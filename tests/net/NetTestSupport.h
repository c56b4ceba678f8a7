#pragma once
// Helpers for tests that build interfaces inside the program's private network
// namespace (entered by NetNamespaceMain.cpp before any test runs).
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Empty when the program runs in its own network namespace; otherwise why not.
const std::string& NetworkNamespaceProblem();

// Skips the current test unless the private namespace and the `ip` program are there.
#define REQUIRE_PRIVATE_NETWORK_NAMESPACE()                                                        \
    do {                                                                                           \
        if (!NetworkNamespaceProblem().empty()) GTEST_SKIP() << NetworkNamespaceProblem();         \
    } while (0)

// Runs `ip` with the arguments; returns its exit status and puts its output in `output`.
int RunIp(const std::vector<std::string>& arguments, std::string* output = nullptr);
// Runs `ip` and fails the test when it does not exit with 0.
void Ip(const std::vector<std::string>& arguments);
// The output of `ip` with the arguments (failing the test when it fails).
std::string IpOutput(const std::vector<std::string>& arguments);

// Creates the interfaces a test needs and deletes them again when the test ends.
class NamespaceLinks {
public:
    ~NamespaceLinks();
    // An always-on Ethernet link: a dummy when the kernel has the driver, else one end
    // of a veth pair whose other end ("<name>p") is up too. Left down.
    void addEthernet(const std::string& name);
    // A veth pair, both ends left down.
    void addVethPair(const std::string& name, const std::string& peer);
    // A persistent tun device nobody holds open (so it never has a carrier); false when
    // this user may not create one.
    bool addIdleTun(const std::string& name);
    void setUp(const std::string& name);
    void track(const std::string& name) { names_.push_back(name); }

private:
    std::vector<std::string> names_;
};

// Splits "AA:bb" and upper-cases it the way the inventory prints MACs.
std::string UpperCase(std::string text);

// Polls `condition` every 20 ms until it holds or `seconds` pass; its last value.
template <typename Condition>
bool WaitUntil(Condition condition, double seconds = 5.0);

#include <chrono>
#include <thread>
template <typename Condition>
bool WaitUntil(Condition condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
