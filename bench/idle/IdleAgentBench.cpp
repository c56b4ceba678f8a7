// kepagent --headless polling gardsim for a minute: resident memory and CPU read from
// /proc, and the time from start to the first state shown, less the first 5-second tick.
// Reported as counters; targets (RSS ≤ 30 MB, CPU ≤ 0.5 % of one core, first state
// < 50 ms after the tick) are for the reader, never asserted.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

// utime + stime of a process, in clock ticks; -1 when it is gone.
long long CpuTicks(int pid) {
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoll(field);
        if (index == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return utime + stime;
}

// VmRSS in MiB; 0 when the process is gone.
double ResidentMiB(int pid) {
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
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
              "start=$(date +%s%N)\nlab_start_agent\necho $AGENT_PID > \"$LAB_DIR/agent.pid\"\n"
              "until grep -q 'status icon=0' \"$AGENT_OUT\"; do sleep 0.002; done\n"
              "echo $(( ($(date +%s%N) - start) / 1000000 )) > \"$LAB_DIR/first-state.ms\"\n"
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
        double peakMiB = 0;
        for (int second = 0; second < kSeconds; ++second) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            peakMiB = std::max(peakMiB, ResidentMiB(agent));
        }
        const long long ticksAfter = CpuTicks(agent);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        waitpid(lab, nullptr, 0);

        state.counters["rss_peak_MiB"] = peakMiB;
        state.counters["cpu_percent"] = 100.0 * static_cast<double>(ticksAfter - ticksBefore) /
                                        static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
        state.counters["first_state_after_tick_ms"] = std::atof(ReadAll(dir / "first-state.ms").c_str()) - 5000.0;
        fs::remove_all(dir);
    }
}
BENCHMARK(BM_IdleAgent)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace

BENCHMARK_MAIN();
