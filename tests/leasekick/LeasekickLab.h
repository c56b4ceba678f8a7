#pragma once
// Test helpers: running programs with their output, a second network namespace for the
// DHCP server, and the DHCP lab (dnsmasq on one end of a veth pair, a client on the other).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Leaves the host's network namespace; remembers why when it cannot.
void EnterPrivateNetworkNamespace();
// Empty when the program runs in its own network namespace; otherwise why not.
const std::string& NetworkNamespaceProblem();
// True when the program runs as the real superuser of the initial user namespace (the
// set-user-ID tests need it).
bool IsRealSuperuser();

#define REQUIRE_PRIVATE_NETWORK_NAMESPACE()                                                        \
    do {                                                                                           \
        if (!NetworkNamespaceProblem().empty()) GTEST_SKIP() << NetworkNamespaceProblem();         \
    } while (0)

struct ProgramRun {
    int status = -1;        // exit status; -1 when it did not exit normally
    std::string output;     // standard output
    std::string errors;     // standard error
};

struct ProgramOptions {
    std::optional<std::string> argv0;              // shown as argv[0] instead of the path
    std::vector<std::string> environment;          // "NAME=value"; empty: the test's own
    int networkNamespace = -1;                     // descriptor to enter first
    std::function<bool()> inChild;                 // runs in the child before exec; false aborts
};

// Runs `command` (absolute path first), waits, captures both outputs.
ProgramRun RunProgram(const std::vector<std::string>& command, const ProgramOptions& options = {});
// Starts `command` in the background with its outputs on /dev/null (or into `logFile`).
int StartProgram(const std::vector<std::string>& command, const ProgramOptions& options = {},
                 const std::string& logFile = {});
void StopProgram(int pid);

// `ip` in the test's namespace (or another one); fails the test when it does not exit with 0.
void Ip(const std::vector<std::string>& arguments, int networkNamespace = -1);
std::string IpOutput(const std::vector<std::string>& arguments, int networkNamespace = -1);

// The leasekick binary under test.
std::string LeasekickBinary();

// A fresh folder under the system's temporary folder, removed with the object.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadTextFile(const std::string& path);
void WriteTextFile(const std::string& path, const std::string& text, unsigned mode = 0644);
int CountOccurrences(const std::string& text, const std::string& what);

template <typename Condition>
bool WaitUntil(Condition condition, double seconds);

// A second network namespace, held open by a sleeping child, joined to the test's own
// namespace by a veth pair: `clientLink` here, `serverLink` there.
class ServerNamespace {
public:
    ServerNamespace(const std::string& clientLink, const std::string& clientMac, const std::string& serverLink);
    ~ServerNamespace();
    ServerNamespace(const ServerNamespace&) = delete;
    ServerNamespace& operator=(const ServerNamespace&) = delete;
    int descriptor() const { return namespaceDescriptor_; }
    void ip(const std::vector<std::string>& arguments) const { Ip(arguments, namespaceDescriptor_); }

private:
    int holderPid_ = -1;
    int holdDescriptor_ = -1;
    int namespaceDescriptor_ = -1;
    std::string clientLink_;
};

enum class DhcpClientKind { Dhclient, Udhcpc };
const char* DhcpClientName(DhcpClientKind kind);

// dnsmasq serving `subnet`.0/24 from `subnet`.1 in the server namespace, and one DHCP
// client on the test side. Everything is stopped again at the end.
class DhcpLab {
public:
    static constexpr const char* kClientLink = "lk0";
    static constexpr const char* kClientMac = "02:4C:4B:00:00:01";

    DhcpLab();
    ~DhcpLab();

    // (Re)starts dnsmasq for "10.40" or "10.41" and moves the server address with it.
    void serveSubnet(const std::string& subnet);
    void startClient(DhcpClientKind kind);
    // The client interface's IPv4 address, empty without one.
    std::string clientAddress() const;
    // The DHCPREQUEST lines dnsmasq has logged so far.
    int dhcpRequests() const;
    std::string serverLog() const { return ReadTextFile(folder_.file("dnsmasq.log")); }
    const TemporaryFolder& folder() const { return folder_; }
    const ServerNamespace& server() const { return server_; }

private:
    void stopServer();
    std::vector<int> clientPids() const;

    TemporaryFolder folder_;
    ServerNamespace server_;
    std::string subnet_;
    int dnsmasqPid_ = -1;
    int udhcpcPid_ = -1;
    bool dhclientStarted_ = false;
};

#include <chrono>
#include <thread>
template <typename Condition>
bool WaitUntil(Condition condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
