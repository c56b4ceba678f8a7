// kepagent --headless polling gardsim for a minute: resident memory and CPU read from
// /proc, and two times:
//   timers_armed_ms            start to the moment the discovery thread arms its first
//                              5-second tick (the thread's start time in /proc, 10 ms steps)
//   first_state_after_tick_ms  that tick to the first "logged in" line of the agent's
//                              output (its own millisecond stamp). Qt fires a 5-second
//                              timer up to 5 % early or late, so the tick is not "armed +
//                              5 s": it is seen as the discovery thread's first wake-up
//                              (its voluntary context switches, watched every millisecond)
//                              from 4.5 s on
// Reported as counters; targets (RSS ≤ 30 MB, CPU ≤ 0.5 % of one core, first state
// < 50 ms after the tick) are for the reader, never asserted.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {
constexpr int kSeconds = 60;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Numeric field `wanted` (1-based, as in proc(5)) of a /proc stat file; -1 when absent.
long long StatField(const fs::path& statPath, int wanted) {
    const std::string stat = ReadAll(statPath);
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    for (int index = 3; fields >> field; ++index)
        if (index == wanted) return std::stoll(field);
    return -1;
}

// utime + stime of a process, in clock ticks; -1 when it is gone.
long long CpuTicks(int pid) {
    const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
    const long long utime = StatField(stat, 14);
    const long long stime = StatField(stat, 15);
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// The /proc folder of the agent's thread named `name` (the worker threads carry their
// names); empty when there is none (yet).
fs::path ThreadFolder(int pid, const std::string& name) {
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string comm = ReadAll(task.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return task.path();
    }
    return {};
}

// Milliseconds from the process's start to the start of one of its threads.
double ThreadStartAfterProcessMs(int pid, const fs::path& thread) {
    const long long ticks = StatField(thread / "stat", 22) - StatField("/proc/" + std::to_string(pid) + "/stat", 22);
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// How often a thread has gone to sleep of its own accord; -1 when it is gone.
long long VoluntarySwitches(const fs::path& thread) {
    std::istringstream status(ReadAll(thread / "status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(24));
    return -1;
}

// VmRSS in MiB; 0 when the process is gone.
double ResidentMiB(int pid) {
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Now, in milliseconds since local midnight: the clock of the agent's output stamps.
double NowMillisecondOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 + static_cast<double>(milliseconds);
}

// Watches the discovery thread from 4.5 s after `started` (ms of day) until its first
// wake-up, which is the first tick; the time of that wake-up, or -1 after 6.5 s.
double FirstTickMillisecondOfDay(const fs::path& thread, double started) {
    long long switches = VoluntarySwitches(thread);
    for (double now = NowMillisecondOfDay(); now < started + 6500; now = NowMillisecondOfDay()) {
        const long long current = VoluntarySwitches(thread);
        if (current < 0) return -1;
        if (current != switches && now >= started + 4500) return now;
        switches = current;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

// "HH:MM:SS.mmm" as milliseconds since midnight; -1 when the text is not such a time.
double MillisecondOfDay(const std::string& stamp) {
    int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    if (std::sscanf(stamp.c_str(), "%2d:%2d:%2d.%3d", &hours, &minutes, &seconds, &milliseconds) != 4) return -1;
    return ((hours * 60.0 + minutes) * 60.0 + seconds) * 1000.0 + milliseconds;
}

// The time stamp that starts the first line of the agent's output containing `marker`;
// -1 when there is none.
double StampOfFirstLineWith(const std::string& output, const std::string& marker) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find(marker) != std::string::npos) return MillisecondOfDay(line);
    return -1;
}

void BM_IdleAgent(benchmark::State& state) {
    for (auto _ : state) {
        char pattern[] = "/tmp/kep-bench-idle.XXXXXX";
        const fs::path dir = mkdtemp(pattern);
        Write(dir / "server.json", R"({"serverName": "gardsim", "ports": {"veskUdp": [8905, 8906], "http": [], "https": []},
                                       "status": {"loggedOutState": 1, "dynamicUrls": false}})");
        Write(dir / "home/.local/share/Orvane Systems/KepAgent/preference.plist",
              R"(<?xml version="1.0"?><plist version="1.0"><dict><key>AutoPopup</key><string>no</string></dict></plist>)");
        Write(dir / "case.sh",
              "lab_start_gardsim \"$LAB_DIR/server.json\"\n"
              "date +%H:%M:%S.%3N > \"$LAB_DIR/start.time\"\nlab_start_agent\n"
              "echo $AGENT_PID > \"$LAB_DIR/agent.pid\"\n"
              "sleep " + std::to_string(kSeconds + 2) + "\nlab_stop_agent\n");
        const std::string command = std::string("LAB_BIN=" KEP_BINARY_DIR "/bin " KEP_NETLAB " ") + dir.string() + " " +
                                    (dir / "case.sh").string() + " > " + (dir / "lab.out").string() + " 2>&1";
        const pid_t lab = fork();
        if (lab == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int agent = 0;
        for (int i = 0; i < 200 && agent == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            agent = std::atoi(ReadAll(dir / "agent.pid").c_str());
        }
        if (agent == 0) {
            state.SkipWithError("the lab did not start the agent (see lab.out)");
            waitpid(lab, nullptr, 0);
            return;
        }
        const long long ticksBefore = CpuTicks(agent);
        const auto begin = std::chrono::steady_clock::now();
        const double started = MillisecondOfDay(ReadAll(dir / "start.time"));
        fs::path discovery;
        for (int i = 0; i < 100 && discovery.empty(); ++i) {
            discovery = ThreadFolder(agent, "VeskDiscovery");
            if (discovery.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double timersArmed = discovery.empty() ? -1 : ThreadStartAfterProcessMs(agent, discovery);
        const double firstTick = discovery.empty() ? -1 : FirstTickMillisecondOfDay(discovery, started);
        double peakMiB = 0;
        while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(kSeconds)) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            peakMiB = std::max(peakMiB, ResidentMiB(agent));
        }
        const long long ticksAfter = CpuTicks(agent);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        waitpid(lab, nullptr, 0);

        state.counters["rss_peak_MiB"] = peakMiB;
        state.counters["cpu_percent"] = 100.0 * static_cast<double>(ticksAfter - ticksBefore) /
                                        static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
        const double firstState = StampOfFirstLineWith(ReadAll(dir / "agent.out"), " status icon=0 ");
        if (started < 0 || firstState < 0 || firstTick < 0) {
            state.SkipWithError("no start time, no first tick seen or no logged-in line in agent.out");
            return;
        }
        state.counters["timers_armed_ms"] = timersArmed;
        state.counters["first_tick_after_armed_ms"] = firstTick - started - timersArmed;
        state.counters["first_state_after_tick_ms"] = firstState - firstTick;
        fs::remove_all(dir);
    }
}
BENCHMARK(BM_IdleAgent)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace

BENCHMARK_MAIN();
