// The packager's readers of outside text: crash-report names and apport reports from the
// machine's folders, the log tails, the user's description.
#include "archive/ApportReport.h"
#include "archive/CrashReports.h"
#include "archive/ReportTexts.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    OwnerOf({std::string(text), 0, CrashReportKind::Apport});
    OwnerOf({std::string(text), 0, CrashReportKind::Coredump});

    ApportTextFilter filter;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (filter.judge(line) == ApportTextFilter::Verdict::ReplaceWithNote) ApportTextFilter::noteFor(line);
        start = end + 1;
    }

    // A tail is a suffix within the limit; a cut description is a prefix.
    const std::string_view tail = WholeLinesTail(text, size / 2, size % 2 == 1);
    if (tail.size() > size / 2 || !text.ends_with(tail)) __builtin_trap();
    const std::string cut = CutDescription(text, size % 17);
    if (!text.starts_with(cut)) __builtin_trap();
    return 0;
}
