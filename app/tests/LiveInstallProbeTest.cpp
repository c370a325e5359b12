// The install probe's reachability check: one HEAD request through the one request path, where any
// HTTP answer means the host answers and a failed transfer or a bad host name means it does not.

#include "app/Agents/LiveInstallProbe.hpp"

#include "app/tests/AgentsTestSupport.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "testing/ScriptedHttpSession.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;

TEST(LiveInstallProbeTest, NetworkReachableSendsOneHeadRequest) {
    // The script queues the reply before the probe runs. The case without a host queues none,
    // because an empty host must be answered with false before any request is made.
    struct Case {
        std::string label;
        std::function<void(zentrova::testing::ScriptedHttpSession&)> script;
        std::string host;
        bool reachable;
        std::size_t requests;
    };
    const std::vector<Case> cases{
        {"an answer", [](auto& s) { s.answer(200); }, "registry.example:8443", true, 1},
        {"an error status still answers", [](auto& s) { s.answer(503); }, "registry.example", true, 1},
        {"a failed transfer", [](auto& s) { s.fail(platform::URLError::Code::cannotConnectToHost); },
         "registry.example", false, 1},
        {"no host", [](auto&) {}, "", false, 0},
    };
    for (const auto& c : cases) {
        auto session = std::make_shared<zentrova::testing::ScriptedHttpSession>();
        c.script(*session);
        LiveInstallProbe probe(session);
        // Drives the probe to its end, so the request list read next is complete.
        EXPECT_EQ(awaitReal(probe.networkReachable(c.host)), c.reachable) << c.label;
        auto requests = session->requests();
        // The count is asserted first because the checks below index the first request.
        ASSERT_EQ(requests.size(), c.requests) << c.label;
        if (requests.empty())
            continue;
        EXPECT_EQ(requests[0].method, "HEAD") << c.label;
        EXPECT_EQ(requests[0].url.string(), "https://" + c.host) << c.label;
        // The limit is six seconds, so a silent host cannot hold up the check for long.
        EXPECT_EQ(requests[0].timeoutInterval, std::chrono::duration<double>(6)) << c.label;
        EXPECT_EQ(requests[0].headers.value("X-Pelto-Client"), std::string(kit::PeltoAPI::clientHeader))
            << c.label;
    }
}
