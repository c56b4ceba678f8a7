#pragma once
// The server's answer to each Vesk operation, from the scenario and what the server
// knows about the asking workstation.
#include "logic/Scenario.h"
#include "logic/ServerState.h"
#include "logic/VeskRequest.h"

#include <cstdint>
#include <optional>
#include <string>

namespace gardsim {

// The status word for a workstation in `access`.
uint32_t ComposeStatusWord(const StatusSpec& status, AccessState access);

struct VeskAsker {
    Bytes peerAddress;        // 4 bytes: where the request came from (the responder address)
    std::string serverHost;   // what "{server}" stands for in URLs
};

// Answer data for the request's operation; none when the scenario keeps it silent.
std::optional<Bytes> VeskAnswerData(const VeskRequest& request, const Scenario& scenario, const ServerState& state,
                                    const VeskAsker& asker);

std::vector<std::string> MacsOf(const VeskRequest& request);

}  // namespace gardsim
