#pragma once
// "/auth/velgano_validate.jsp" and "/auth/client_logout.jsp": login, challenge, AUP,
// assessment report and logout, decided from the scenario's users.
#include "logic/FormBody.h"
#include "logic/PageAnswer.h"
#include "logic/Scenario.h"
#include "logic/ServerState.h"

namespace gardsim {

PageAnswer AnswerValidate(const FormBody& form, const Scenario& scenario, ServerState& state,
                          const PageContext& context);
PageAnswer AnswerLogout(const FormBody& form, const Scenario& scenario, ServerState& state);

// The comma-separated MAC list as the agent sends it, decoded.
std::vector<std::string> MacListOf(const FormBody& form);

}  // namespace gardsim
