// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/API/PeltoAPINotifyRules.hpp"
#include "kit/Notify/NotifyRules.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;

namespace {
// Adds nothing to the fixture; it gives these tests their own suite name.
class NotifyRulesIntegrationTest : public RelayEndpointFixture {};
} // namespace

TEST_F(NotifyRulesIntegrationTest, RulesRoundTripThroughTheRelay) {
    auto client = api("t");
    // Read before writing, because the version check below is relative: the store must raise it by
    // one, whatever it was.
    const auto initial = run<NotifyRulesEnvelope>([&] { return client.notifyRules<NotifyRulesEnvelope>(); });
    EXPECT_FALSE(initial.rules.hasRules());

    NotifyRules rules;
    rules.setComputer(NotifyMode::off, "m1", 1'800'000'000'000);
    rules.setAgent(NotifyMode::approvalOnly, "m1", "claude", std::nullopt);
    // The slash makes sure that a session id with a separator comes back unchanged as a key.
    rules.setSession(NotifyMode::all, "s/1", std::nullopt);
    rules.index["s/1"] = NotifyIndexEntry("m1", "claude");
    const auto stored = run<NotifyRulesEnvelope>(
        [&] { return client.putNotifyRules<NotifyRulesEnvelope, NotifyRules>(rules); });
    EXPECT_EQ(stored.version, initial.version + 1);
    EXPECT_EQ(stored.rules, rules);
    // Looks at the recorded request, since an equal answer alone would not show which words were
    // sent. The body is recorded as text and is parsed again here: the mode off for a computer
    // travels as "none".
    const auto put = requests("PUT", "/v1/kx/notify-rules");
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(zentrova::platform::json::parse(put[0]["body"].get<std::string>())["rules"]["machines"]["m1"],
              "none");

    // A separate read must return the same rules and version as the answer to the write.
    const auto read = run<NotifyRulesEnvelope>([&] { return client.notifyRules<NotifyRulesEnvelope>(); });
    EXPECT_EQ(read, stored);
}
