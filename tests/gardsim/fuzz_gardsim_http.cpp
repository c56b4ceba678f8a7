// Arbitrary bytes as an HTTP request to the simulated server: read, routed, answered,
// with the server's memory kept from one input to the next.
#include "logic/HttpService.h"

#include <cstdint>

using namespace gardsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Scenario scenario = [] {
        Scenario s;
        s.providers = {{"Local", true}};
        UserEntry plain;
        plain.name = "ann";
        plain.password = "pw";
        UserEntry challenged = plain;
        challenged.name = "carl";
        challenged.challenge = ChallengeSpec{"PIN?", "1", false};
        UserEntry aup = plain;
        aup.name = "ada";
        aup.outcome = LoginOutcome::Aup;
        UserEntry assessed = plain;
        assessed.name = "eve";
        assessed.outcome = LoginOutcome::Assessment;
        assessed.assessment = "av";
        s.users = {plain, challenged, aup, assessed};
        AssessmentSpec av;
        RequirementSpec requirement;
        requirement.id = "r1";
        requirement.checks = {CheckSpec{"c1", 0, 505, 0, "ANY", "", 0}};
        av.requirements = {requirement};
        s.assessments["av"] = av;
        s.discovery.mode = DiscoveryMode::Redirect;
        s.tripleDesKeys = {{1, Bytes(24, 1)}};
        s.handOutKeyIndex = 1;
        return s;
    }();
    // A counter, so user keys and challenge states stay distinct across inputs.
    static uint64_t counter = 0;
    static ServerState state([](uint8_t* out, size_t length) {
        for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>((++counter * 2654435761u) >> 13);
    });
    const HttpReading reading = ReadHttpRequest(Bytes(data, data + size));
    if (reading.status != HttpReadStatus::Complete) return 0;
    const PageContext context{"10.0.0.1", "10.0.0.2", "01/01/2025"};
    const PageAnswer answer = AnswerHttpRequest(reading.request, true, scenario, state, context, {{10, 0, 0, 2}, "10.0.0.1"});
    answer.record.dump();
    MaskedFormText(reading.request.body);
    return 0;
}
