// Arbitrary bytes as a Vesk request over UDP and over HTTPS: read, checked, answered.
#include "logic/VeskService.h"

#include <cstdint>

using namespace gardsim;

// Both transports see the same bytes, so one input checks the UDP and HTTPS readers side by side
// against one scenario.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Scenario scenario = [] {
        Scenario s;
        // One triple-DES key is filed under index 7; a request naming any other index finds no key
        // in this scenario.
        s.tripleDesKeys = {{7, BytesFromHex("0123456789abcdeffedcba987654321089abcdef01234567").value()}};
        s.providers = {{"Local", true}};
        s.dynamicUrls = {{5, "http://{server}/setting.xml", "1", std::nullopt, false, "f", true, "Zg=="}};
        s.sessionId = "S1";
        return s;
    }();
    // The state's byte source writes each byte's position, so every input sees the same bytes and
    // a crash can be replayed.
    static const ServerState state([](uint8_t* out, size_t length) {
        for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(i);
    });
    const Bytes datagram(data, data + size);
    const VeskAsker asker{{127, 0, 0, 1}, "127.0.0.1"};
    for (const auto transport : {VeskTransport::Udp, VeskTransport::Https}) {
        const VeskOutcome outcome = AnswerVeskRequest(datagram, transport, scenario, state, asker);
        // Dumping the record makes every field of the outcome get read.
        outcome.record.dump();
    }
    return 0;
}
