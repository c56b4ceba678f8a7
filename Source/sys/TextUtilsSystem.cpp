// The helpers of TextUtils.h that touch the system: directories, sleeping, randomness.
#include "sys/TextUtils.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace {

std::string WithoutTrailingSlashes(const std::string& path) {
    const size_t last = path.find_last_not_of('/');
    return last == std::string::npos ? path.substr(0, 1) : path.substr(0, last + 1);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

} // namespace

bool createDirectoryRecursivelyAtPath(const std::string& path) {
    if (path.empty())
        return false;
    const std::string directory = WithoutTrailingSlashes(path);
    const size_t slash = directory.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string parent = directory.substr(0, slash);
        if (!Exists(parent))
            createDirectoryRecursivelyAtPath(parent);
    }
    return mkdir(directory.c_str(), 0777) == 0;
}

void waitForSeconds(double seconds) {
    // One year is far beyond any wait the agent asks for; the bound keeps the conversion
    // to an integer defined for absurd inputs.
    constexpr double kLongestWait = 365.0 * 24 * 3600;
    if (!(seconds > 0))
        return;
    const auto milliseconds = static_cast<long long>(std::floor(std::min(seconds, kLongestWait) * 1000.0));
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int GetRandomNumber() {
    return static_cast<int>(random() % 255);
}
