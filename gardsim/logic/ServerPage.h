#pragma once
// Server pages: HTML whose meaning travels in "<!--key=value-->" comments.
#include <string>
#include <utility>
#include <vector>

namespace gardsim {

using PageFields = std::vector<std::pair<std::string, std::string>>;

// One comment per field, in order; fields with an empty value are left out (the agent
// skips them anyway).
std::string CommentPage(const PageFields& fields);

// A discovery page whose head refreshes to `url` at once.
std::string RefreshPage(const std::string& url);

}  // namespace gardsim
