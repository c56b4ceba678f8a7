#pragma once
// The HTTP(S) side of the simulated server: which path answers what.
#include "logic/HttpMessage.h"
#include "logic/PageAnswer.h"
#include "logic/Scenario.h"
#include "logic/ServerState.h"
#include "logic/VeskResponder.h"

namespace gardsim {

// `asker` carries the peer address for the Vesk status answer.
PageAnswer AnswerHttpRequest(const HttpRequest& request, bool secure, const Scenario& scenario, ServerState& state,
                             const PageContext& context, const VeskAsker& asker);

// The body as the record shows it: the value of "password=" replaced by "*".
std::string MaskedFormText(const Bytes& body);

}  // namespace gardsim
