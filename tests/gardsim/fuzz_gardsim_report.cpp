// Arbitrary text as the plain assessment report: enciphered and encoded the way the
// agent sends it, then read and judged against a requirement list.
#include "logic/Assessment.h"
#include "logic/Base64Codec.h"
#include "sys/Rc4.h"

#include <cstdint>

using namespace gardsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const AssessmentSpec assessment = [] {
        AssessmentSpec a;
        RequirementSpec r;
        r.id = "need&av";
        r.checks = {CheckSpec{"c1", 0, 505, 0, "ANY", "", 0}};
        a.requirements = {r};
        return a;
    }();
    const Bytes key = {0, 1, 2, 0, 4};
    Bytes report(data, data + size);
    doRC4(report.data(), report.size(), key.data(), key.size());
    AssessmentReport reading = ReadAssessmentReport(EncodeBase64(report), key);
    CompareReportWithRequirements(reading, assessment);
    ReportPasses(reading, assessment);
    reading.fields.dump();
    return 0;
}
