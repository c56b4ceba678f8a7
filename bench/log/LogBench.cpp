// What one enciphered Debug line costs the agent, next to the cheapest way of writing
// the same line in clear: fprintf and fflush. Both write to files in the same folder so
// the disk is the same. The logger adds a size query per line, RC4 and hex; the
// target is at least half the plain rate.
#include "store/KepLog.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kServer = "gard.corp.example";

fs::path benchFolder() {
    static const fs::path folder = [] {
        fs::path made = fs::temp_directory_path() / ("bench_log-" + std::to_string(getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

void BM_KepLogEncipheredDebugLine(benchmark::State& state) {
    const std::string live = (benchFolder() / "event.log").string();
    KepLog::setMaxLogSize(5);
    KepLog::setAcceptLogLevel("Debug", live.c_str());
    int counter = 0;
    for (auto _ : state)
        KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus> Status word 0x%08X from %s, try %d", 0x00030102U, kServer,
                  ++counter);
    KepLog::dealloc();
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainFprintfFflushSameLine(benchmark::State& state) {
    const std::string path = (benchFolder() / "plain.log").string();
    std::FILE* file = std::fopen(path.c_str(), "w+");
    if (file == nullptr) {
        state.SkipWithError("cannot open the plain file");
        return;
    }
    int counter = 0;
    for (auto _ : state) {
        const std::string time = AsctimeUtc(std::time(nullptr));
        std::fprintf(file, "%s <0> [DEBUG]: " "    (VESK) => <timerVeskQueryLoginStatus> Status word 0x%08X from %s, try %d"
                     " (LogBench.cpp#%d):\r\n", time.c_str(), 0x00030102U, kServer, ++counter, __LINE__);
        std::fflush(file);
    }
    std::fclose(file);
    state.SetItemsProcessed(state.iterations());
}

// A line under the threshold: one comparison, nothing formatted.
void BM_KepLogLineBelowThreshold(benchmark::State& state) {
    KepLog::setCurrentLogLevel(KEP_LOG_LEVEL_ERROR);
    for (auto _ : state) KEP_DEBUG("never formatted %s", kServer);
    KepLog::setCurrentLogLevel(KEP_LOG_LEVEL_DEBUG);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_KepLogEncipheredDebugLine);
BENCHMARK(BM_PlainFprintfFflushSameLine);
BENCHMARK(BM_KepLogLineBelowThreshold);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(benchFolder());
    return 0;
}
