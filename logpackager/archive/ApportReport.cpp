/*
 * Classifies report lines one at a time and keeps, in insideBinaryField_, whether the last header
 * line opened a base64 field. Its continuation lines are then dropped until the next header, so
 * lines must be judged in file order.
 */
#include "archive/ApportReport.h"

namespace {

bool isContinuation(std::string_view line) { return !line.empty() && (line.front() == ' ' || line.front() == '\t'); }

bool isBinaryFieldHeader(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
    return value == "base64";
}

} // namespace

ApportTextFilter::Verdict ApportTextFilter::judge(std::string_view line) {
    if (isContinuation(line)) return insideBinaryField_ ? Verdict::Drop : Verdict::Keep;
    // Every non-continuation line resets the state. For example, "CoreDump: base64" gives
    // ReplaceWithNote, its indented lines give Drop, and a following "Signal: 11" gives Keep.
    insideBinaryField_ = isBinaryFieldHeader(line);
    return insideBinaryField_ ? Verdict::ReplaceWithNote : Verdict::Keep;
}

std::string ApportTextFilter::noteFor(std::string_view headerLine) {
    return std::string(headerLine.substr(0, headerLine.find(':'))) + ": (left out of the support archive)";
}
