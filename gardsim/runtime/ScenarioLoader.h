#pragma once
// Reads a scenario file (JSON; lines whose first non-blank characters are "//" are
// comments) into a Scenario, or explains which key is wrong and what was expected.
#include "logic/Scenario.h"

#include <string>
#include <variant>

namespace gardsim {

struct ScenarioError {
    std::string message;  // "<file>: <key path>: <what was expected>"
};

std::variant<Scenario, ScenarioError> LoadScenarioFile(const std::string& path);
// The same from text; `folder` anchors relative file names, `name` prefixes errors.
std::variant<Scenario, ScenarioError> LoadScenarioText(const std::string& text, const std::string& folder,
                                                       const std::string& name);

}  // namespace gardsim
