// The shipped example scenario loads and takes each of its users down their login path.
#include "GardsimTestSupport.h"

#include "logic/HttpService.h"
#include "runtime/ScenarioLoader.h"

#include <gtest/gtest.h>

using namespace gardsim;

namespace {

// Loads the example scenario from the source tree and posts one login per listed user straight to
// AnswerHttpRequest, checking the page's error code and that the field belonging to that code's
// path is present.
TEST(ExampleScenario, DrivesEveryLoginPath) {
    auto loaded = LoadScenarioFile(std::string(KEP_TEST_SOURCE_DIR) + "/../../gardsim/scenarios/example.json");
    // On a load failure the loader's message is shown instead of a bare variant mismatch.
    ASSERT_TRUE(std::holds_alternative<Scenario>(loaded)) << std::get<ScenarioError>(loaded).message;
    const Scenario scenario = std::get<Scenario>(loaded);
    // A counting random source starting at 0 keeps generated values the same from run to run.
    ServerState state(CountingRandom(0));
    const PageContext context{"10.0.0.1", "10.0.0.2", "01/02/2025"};

    struct Case {
        std::string user, password, provider, code, field;
    };
    // Each case pairs credentials and provider, already URL-encoded as they travel in the body,
    // with the expected error code and a field that must be non-empty on the answer page.
    const std::vector<Case> cases = {
        {"alice", "alice-pw", "Local", "0", "X-Velgano-UserKey"},
        {"carol", "carol-pw", "Local", "1", "X-Velgano-Reply-Message"},
        {"dave", "dave-pw", "Corporate%20LDAP", "1030", "X-Velgano-DM-Policy"},
        {"erin", "erin-pw", "Local", "1010", "X-Velgano-DM-Software-List"},
        {"frank", "frank-pw", "Local", "5014", "X-Velgano-ShowMessage"},
        {"%5Bremote%2Duser%5D", "lunar%2Dquilt", "Orvane%20VPN", "0", "X-Velgano-UserKey"},
        {"%5Brimov2%2Duser%5D", "tulipv2%2Dorb", "RIMOv2%20Service", "0", "X-Velgano-UserKey"},
        {"%5Bdevice%2Dfilter%5D", "grove%2Dknelt", "Device%20Filter", "0", "X-Velgano-UserKey"},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.method = "POST";
        request.path = "/auth/velgano_validate.jsp";
        request.body = BytesOf("username=" + c.user + "&password=" + c.password + "&provider=" + c.provider +
                               "&os=LINUX&osversion=12&architecture=X86%5F64&mac_list=00%3A16%3A3E%3A00%3A00%3A01"
                               "&ip_list=10%2E0%2E0%2E2&cm=t7mz2rha&ops=1&avpid=&avpname=&avpversion=&avpfeatures=");
        // The body ends in a zero byte, as the agent sends it.
        request.body.push_back(0);
        const PageAnswer answer = AnswerHttpRequest(request, true, scenario, state, context, {Hex("0a000002"), "10.0.0.1"});
        // Fields keeps the first occurrence of each key; a key that is absent reads as empty
        // through operator[] and so fails the non-empty check.
        auto fields = Fields(answer.body);
        EXPECT_EQ(fields["error"], c.code) << c.user;
        EXPECT_FALSE(fields[c.field].empty()) << c.user << " " << c.field;
    }
}

}  // namespace
