#pragma once
// What a handler of the HTTP side decides: the response and what the record says.
#include "logic/Json.h"

#include <string>
#include <utility>
#include <vector>

namespace gardsim {

struct PageAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string fileToServe;  // when set, the body is this file's content (read by the runtime)
    Json record = Json::object();
    std::vector<std::string> violations;
};

// Facts about the request that do not travel in it.
struct PageContext {
    std::string serverHost;  // what "{server}" stands for
    std::string peerIp;      // dotted IPv4 of the asking workstation
    std::string today;       // month/day/year, for requirement dates
};

}  // namespace gardsim
