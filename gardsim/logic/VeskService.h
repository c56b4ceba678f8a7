#pragma once
// One Vesk request in, at most one answer out, and what the record says about both.
// Shared by the UDP listener and the "/auth/vesk" page.
#include "logic/Json.h"
#include "logic/Scenario.h"
#include "logic/ServerState.h"
#include "logic/VeskRequest.h"
#include "logic/VeskResponder.h"

#include <optional>

namespace gardsim {

struct VeskOutcome {
    std::optional<Bytes> answer;
    std::optional<VeskRequest> request;  // set when the request could be read to its end
    Json record;                         // members "vesk", "violations", "answer"
};

VeskOutcome AnswerVeskRequest(const Bytes& datagram, VeskTransport transport, const Scenario& scenario,
                              const ServerState& state, const VeskAsker& asker);

Json DescribeVeskRequest(const VeskRequest& request);

}  // namespace gardsim
