#pragma once
// The English texts behind the string ids the agent shows. The application installs a
// translator over this table (qtTrId), so every screen and the headless shell read the
// same texts.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The text of an id; none for an id the catalogue does not hold.
std::optional<std::string_view> EnglishText(std::string_view id);

// Every (id, text) pair, for the translator and the tests.
const std::vector<std::pair<std::string_view, std::string_view>>& EnglishCatalogue();
