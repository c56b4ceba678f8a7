#pragma once
// Everything the archive is built from that does not come from a file: where things are,
// the environment, the OS facts. Gathered once from the running process; tests fill it
// by hand.
#include "archive/ReportTexts.h"
#include "sys/Paths.h"

#include <string>
#include <vector>

struct PackagerInputs {
    Paths paths;
    std::vector<std::string> environmentLines; // "NAME=value", as the process received them
    EnvironmentValues environmentValues;
    OsInfoValues osInfo;
};

PackagerInputs GatherLiveInputs();
