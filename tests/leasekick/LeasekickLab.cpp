/*
 * Test helpers for leasekick that run programs, build a second network namespace and run a DHCP
 * server and client against each other. RunProgram and StartProgram fork a child that can first
 * join a namespace given by descriptor; RunProgram waits and captures both output streams, while
 * StartProgram returns the pid for StopProgram to end later. ServerNamespace keeps a private
 * namespace alive through a forked holder process and joins it to the test's namespace with a veth
 * pair. DhcpLab runs dnsmasq inside that namespace and a client on the test side, and observes
 * both through dnsmasq's log and `ip` output. serveSubnet must run before startClient, because
 * startClient waits for an address in the stored subnet.
 */
#include "LeasekickLab.h"

#include "NetNamespace.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Used by execChild when no environment is given, so the child inherits the test's own
// environment.
extern char** environ;

namespace {

// Holds this text until EnterPrivateNetworkNamespace runs; an empty string means the namespace is
// usable.
std::string g_namespaceProblem = "the private network namespace was not entered";

// The pointers refer into the given strings, so the result is valid only while they live; the
// trailing null ends the array as execve requires.
std::vector<char*> vectorOf(const std::vector<std::string>& strings) {
    std::vector<char*> vector;
    for (const auto& text : strings) vector.push_back(const_cast<char*>(text.c_str()));
    vector.push_back(nullptr);
    return vector;
}

// In the child: enter the namespace, run the hook, then the program. Never returns.
[[noreturn]] void execChild(const std::vector<std::string>& command, const ProgramOptions& options) {
    // A failed namespace switch or hook exits with 125 and a failed execve with 127, so a caller
    // can tell these apart from the program's own exit status.
    if (options.networkNamespace >= 0 && ::setns(options.networkNamespace, CLONE_NEWNET) != 0) ::_exit(125);
    if (options.inChild && !options.inChild()) ::_exit(125);
    std::vector<std::string> arguments = command;
    // Only the name the program sees as argv[0] changes; the file executed is still command[0].
    if (options.argv0) arguments[0] = *options.argv0;
    std::vector<char*> argv = vectorOf(arguments);
    std::vector<char*> environment = vectorOf(options.environment);
    ::execve(command[0].c_str(), argv.data(), options.environment.empty() ? environ : environment.data());
    ::_exit(127);
}

// EPERM still means the pid exists; it only belongs to a process we may not signal.
bool processExists(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

} // namespace

// The `ip` run below inherits the namespace just entered, so it brings up that namespace's
// loopback link.
void EnterPrivateNetworkNamespace() {
    g_namespaceProblem = EnterNetworkNamespace();
    if (g_namespaceProblem.empty() && RunProgram({"/usr/sbin/ip", "link", "set", "lo", "up"}).status != 0)
        g_namespaceProblem = "the ip program (iproute2) is missing or refused to work";
}

const std::string& NetworkNamespaceProblem() { return g_namespaceProblem; }

// Needs uid 0 and a uid_map line that contains that number; a uid of 0 inside a user namespace
// alone does not pass.
bool IsRealSuperuser() {
    // The initial user namespace maps every user onto itself.
    return ::getuid() == 0 && ReadTextFile("/proc/self/uid_map").find("4294967295") != std::string::npos;
}

// Runs the command to completion, collecting stdout and stderr separately; the status is set only
// for a normal exit, so a signal death or a failed pipe2 leaves ProgramRun's default status.
ProgramRun RunProgram(const std::vector<std::string>& command, const ProgramOptions& options) {
    ProgramRun run;
    int out[2], err[2];
    // O_CLOEXEC closes the original pipe ends in the exec'd program; the dup2 copies on the
    // standard descriptors stay open, so the parent sees end of file only when the program and its
    // children are done.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        execChild(command, options);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Both pipes are polled together so a child that fills one pipe while the parent waits on the
    // other cannot block forever.
    pollfd descriptors[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.output, &run.errors};
    int open = 2;
    while (open > 0) {
        if (::poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed descriptor is set to -1, which poll skips, and its revents are ignored here
            // as well.
            if (descriptors[i].fd < 0 || descriptors[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(descriptors[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(descriptors[i].fd);
                // End of file, or a read error other than EINTR, retires that stream; the loop
                // ends once both are retired.
                descriptors[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // If fork failed the pipes still reach end of file, and the waitpid is skipped because child
    // is not positive.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// Returns the child's pid, or -1 when fork fails; the child is not reaped here, so StopProgram
// should be called for it.
int StartProgram(const std::vector<std::string>& command, const ProgramOptions& options, const std::string& logFile) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        // Without a log file both output streams go to /dev/null; with one, both are appended to
        // it.
        const int log = logFile.empty() ? null : ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(null, STDIN_FILENO);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        execChild(command, options);
    }
    return child;
}

// Sends SIGTERM and checks for exit every 20 ms up to 100 times (about two seconds) before SIGKILL
// and a blocking wait.
void StopProgram(int pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        // waitpid returns the pid once the child is reaped, or -1 when it is not ours; either ends
        // the wait.
        if (::waitpid(pid, &status, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

// Same as IpOutput with the output dropped; a failure is still reported through the test
// framework.
void Ip(const std::vector<std::string>& arguments, int networkNamespace) { IpOutput(arguments, networkNamespace); }

std::string IpOutput(const std::vector<std::string>& arguments, int networkNamespace) {
    std::vector<std::string> command{"/usr/sbin/ip"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProgramOptions options;
    options.networkNamespace = networkNamespace;
    const ProgramRun run = RunProgram(command, options);
    // ADD_FAILURE marks the test failed without stopping it, so the caller still gets whatever
    // output there was.
    if (run.status != 0) {
        std::string shown;
        for (const auto& argument : arguments) shown += " " + argument;
        ADD_FAILURE() << "ip" << shown << " failed: " << run.errors;
    }
    return run.output;
}

// The path comes from the LEASEKICK_BINARY macro.
std::string LeasekickBinary() { return LEASEKICK_BINARY; }

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "leasekick-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ::chmod(pattern.c_str(), 0755);
    // mkdtemp creates the folder with mode 0700; the chmod above lets users other than the owner
    // enter it.
    path_ = pattern;
}

// Errors are swallowed so that a destructor never throws.
TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// An unreadable or missing file gives an empty string, which callers such as clientPids treat as
// no match.
std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteTextFile(const std::string& path, const std::string& text, unsigned mode) {
    // The temporary stream is flushed and closed at the end of this statement, so the chmod below
    // applies to the finished file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

// Counts non-overlapping matches: searching "aaaa" for "aa" gives 2, and "aaa" gives 1.
int CountOccurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// ---- the server namespace ----

ServerNamespace::ServerNamespace(const std::string& clientLink, const std::string& clientMac, const std::string& serverLink)
    : clientLink_(clientLink) {
    // `ready` carries the holder's unshare result and `hold` keeps the holder alive; O_CLOEXEC
    // stops exec'd programs from keeping the write end of `hold` open, which would keep the holder
    // from ending.
    int ready[2], hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    holderPid_ = ::fork();
    if (holderPid_ == 0) {
        // Holds the namespace open until the test side closes its end of `hold`.
        ::close(hold[1]);
        // Only the holder moves to a new network namespace, so the test process stays where it is.
        const char result = ::unshare(CLONE_NEWNET) == 0 ? '1' : '0';
        (void)!::write(ready[1], &result, 1);
        char ignored;
        while (::read(hold[0], &ignored, 1) != 0 && errno == EINTR) {}
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    holdDescriptor_ = hold[1];
    char result = '0';
    (void)!::read(ready[0], &result, 1);
    ::close(ready[0]);
    // A holder that dies before writing leaves result at '0', which is reported the same way as a
    // failed unshare.
    if (result != '1') throw std::runtime_error("cannot create the server's network namespace");
    // The holder's namespace is reached through /proc by pid; this descriptor is what
    // ProgramOptions::networkNamespace later takes to run programs there.
    namespaceDescriptor_ = ::open(("/proc/" + std::to_string(holderPid_) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    // Creates the veth pair in the test's namespace and moves the server end into the holder's
    // namespace by its pid; the client end keeps the given MAC.
    Ip({"link", "add", clientLink, "address", clientMac, "type", "veth", "peer", "name", serverLink, "netns",
        std::to_string(holderPid_)});
    ip({"link", "set", "lo", "up"});
    ip({"link", "set", serverLink, "up"});
    Ip({"link", "set", clientLink, "up"});
}

ServerNamespace::~ServerNamespace() {
    // Deleting one end of a veth pair removes its peer too, so this also takes the server link out
    // of the other namespace.
    RunProgram({"/usr/sbin/ip", "link", "del", clientLink_});
    if (namespaceDescriptor_ >= 0) ::close(namespaceDescriptor_);
    // Closing the last write end of `hold` gives the holder end of file, so it exits and the
    // waitpid below can reap it.
    if (holdDescriptor_ >= 0) ::close(holdDescriptor_);
    int status = 0;
    if (holderPid_ > 0) ::waitpid(holderPid_, &status, 0);
}

// ---- the DHCP lab ----

const char* DhcpClientName(DhcpClientKind kind) { return kind == DhcpClientKind::Dhclient ? "dhclient" : "udhcpc"; }

// Scripts use /24 and the router value to set the address and default route; dhclient is given the
// empty dhclient.conf written below through -cf.
DhcpLab::DhcpLab() : server_(kClientLink, kClientMac, "lks0") {
    // Both clients hand their lease to a script of ours: address and default route only,
    // never the machine's resolver settings.
    WriteTextFile(folder_.file("dhclient-script"),
                  "#!/bin/sh\n"
                  "case \"$reason\" in\n"
                  " BOUND|RENEW|REBIND|REBOOT)\n"
                  "  if [ -n \"$old_ip_address\" ] && [ \"$old_ip_address\" != \"$new_ip_address\" ]; then /usr/sbin/ip -4 addr flush dev \"$interface\"; fi\n"
                  "  /usr/sbin/ip -4 addr replace \"$new_ip_address/24\" dev \"$interface\"\n"
                  "  [ -n \"$new_routers\" ] && /usr/sbin/ip route replace default via \"$new_routers\" dev \"$interface\" ;;\n"
                  " EXPIRE|FAIL|RELEASE|STOP) /usr/sbin/ip -4 addr flush dev \"$interface\" ;;\n"
                  "esac\nexit 0\n",
                  0755);
    // udhcpc passes its event as the first argument and the lease in variables such as ip and
    // router.
    WriteTextFile(folder_.file("udhcpc-script"),
                  "#!/bin/sh\n"
                  "case \"$1\" in\n"
                  " bound|renew)\n"
                  "  /usr/sbin/ip -4 addr flush dev \"$interface\"\n"
                  "  /usr/sbin/ip -4 addr add \"$ip/24\" dev \"$interface\"\n"
                  "  [ -n \"$router\" ] && /usr/sbin/ip route replace default via \"$router\" dev \"$interface\" ;;\n"
                  " deconfig) /usr/sbin/ip -4 addr flush dev \"$interface\" ;;\n"
                  "esac\nexit 0\n",
                  0755);
    WriteTextFile(folder_.file("dhclient.conf"), "");
}

// Clients are found by scanning /proc, since dhclient runs detached and is not a child here;
// survivors of SIGTERM after three seconds get SIGKILL.
DhcpLab::~DhcpLab() {
    for (int pid : clientPids()) ::kill(pid, SIGTERM);
    WaitUntil([&] { return clientPids().empty(); }, 3.0);
    for (int pid : clientPids()) ::kill(pid, SIGKILL);
    // udhcpc is a child of this process, so StopProgram also reaps it.
    if (udhcpcPid_ > 0) StopProgram(udhcpcPid_);
    stopServer();
}

void DhcpLab::stopServer() {
    if (dnsmasqPid_ > 0) StopProgram(dnsmasqPid_);
    dnsmasqPid_ = -1;
}

void DhcpLab::serveSubnet(const std::string& subnet) {
    stopServer();
    subnet_ = subnet;
    server_.ip({"-4", "addr", "flush", "dev", "lks0"});
    server_.ip({"addr", "add", subnet + ".0.1/24", "dev", "lks0"});
    // The log is appended across restarts, so the ready check below looks for a new "sockets
    // bound" line rather than any such line.
    const int startedBefore = CountOccurrences(serverLog(), "DHCP, sockets bound");
    ProgramOptions options;
    options.networkNamespace = server_.descriptor();
    // dnsmasq stays in the foreground, so the pid from StartProgram is dnsmasq itself and
    // StopProgram can end it.
    dnsmasqPid_ = StartProgram({"/usr/sbin/dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts", "--port=0",
                                "--interface=lks0", "--bind-interfaces", "--dhcp-authoritative",
                                "--dhcp-range=" + subnet + ".0.50," + subnet + ".0.60,255.255.255.0,2m",
                                "--dhcp-option=3," + subnet + ".0.1", "--log-facility=" + folder_.file("dnsmasq.log"),
                                "--dhcp-leasefile=" + folder_.file("dnsmasq.leases"), "--pid-file=", "--user=root", "--group="},
                               options, folder_.file("dnsmasq.out"));
    ASSERT_TRUE(WaitUntil([&] { return CountOccurrences(serverLog(), "DHCP, sockets bound") > startedBefore; }, 5.0))
        << serverLog() << ReadTextFile(folder_.file("dnsmasq.out"));
}

void DhcpLab::startClient(DhcpClientKind kind) {
    if (kind == DhcpClientKind::Dhclient) {
        // With -nw dhclient goes to the background at once, so RunProgram returns right away and
        // the client keeps running outside this process's children.
        const ProgramRun run = RunProgram({"/usr/sbin/dhclient", "-nw", "-pf", folder_.file("dhclient.pid"), "-lf",
                                           folder_.file("dhclient.leases"), "-cf", folder_.file("dhclient.conf"), "-sf",
                                           folder_.file("dhclient-script"), kClientLink});
        ASSERT_EQ(run.status, 0) << run.errors;
        dhclientStarted_ = true;
    } else {
        // -f keeps udhcpc in the foreground, so udhcpcPid_ is the client itself.
        udhcpcPid_ = StartProgram({"/usr/bin/busybox", "udhcpc", "-f", "-i", kClientLink, "-s", folder_.file("udhcpc-script")},
                                  {}, folder_.file("udhcpc.out"));
    }
    ASSERT_TRUE(WaitUntil([&] { return clientAddress().rfind(subnet_ + ".0.", 0) == 0; }, 20.0))
        << serverLog() << ReadTextFile(folder_.file("udhcpc.out"));
}

std::string DhcpLab::clientAddress() const {
    const std::string shown = IpOutput({"-4", "-o", "addr", "show", "dev", kClientLink});
    const auto at = shown.find("inet ");
    if (at == std::string::npos) return {};
    const auto end = shown.find('/', at);
    return shown.substr(at + 5, end - at - 5);
}

// Counts every DHCPREQUEST dnsmasq has logged, so a test compares values before and after an
// action.
int DhcpLab::dhcpRequests() const { return CountOccurrences(serverLog(), "DHCPREQUEST("); }

std::vector<int> DhcpLab::clientPids() const {
    // Every client process started for this lab names one of its files on its command line.
    std::vector<int> pids;
    DIR* directory = ::opendir("/proc");
    if (directory == nullptr) return pids;
    while (const dirent* entry = ::readdir(directory)) {
        // Entries that are not numbers, such as "self", give 0 from atoi and are skipped.
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0 || pid == ::getpid()) continue;
        const std::string commandLine = ReadTextFile("/proc/" + std::string(entry->d_name) + "/cmdline");
        // dnsmasq's command line also names files in the folder, so it is left out here and
        // stopped separately by stopServer.
        if (commandLine.find(folder_.path()) != std::string::npos && commandLine.find("dnsmasq") == std::string::npos &&
            processExists(pid))
            pids.push_back(pid);
    }
    ::closedir(directory);
    return pids;
}
