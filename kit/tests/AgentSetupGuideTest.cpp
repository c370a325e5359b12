/*
 * Checks how setup guides decode when fields are missing, and how their steps are completed and
 * written back. Defaults form a chain: a name falls back to the id, readiness and summary to the
 * status, a step's title to its kind. The fields they depend on must therefore be read first.
 * Fallback texts are localized, so the expectations go through KitResources instead of fixed
 * strings.
 */
#include "kit/Agents/AgentSetupGuide.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

AgentSetupGuideSnapshot setupDecode(const char* text) {
    return AgentSetupGuideSnapshot::decode(platform::json::parse(text));
}

TEST(AgentSetupGuideTest, DefaultsDependOnTheFieldsReadBefore) {
    const auto empty = setupDecode("{}");
    EXPECT_EQ(empty.version, 1);
    EXPECT_EQ(empty.notice, AgentSetupGuideSnapshot::fallbackNotice());
    EXPECT_FALSE(empty.isUsable());
    // An empty notice is treated like a missing one, and make applies the same rule, so both ways
    // of building a snapshot agree.
    EXPECT_EQ(setupDecode(R"({"notice":""})").notice, AgentSetupGuideSnapshot::fallbackNotice());
    EXPECT_EQ(AgentSetupGuideSnapshot::make(1, 0, false, 0, "", {}).notice,
              AgentSetupGuideSnapshot::fallbackNotice());

    // The first two agents leave summary and ready to be derived from the status, while the third
    // sends them explicitly along with an empty name.
    const auto snapshot =
        setupDecode(R"({"agents":[{"id":"kimi","status":"needs_login"},{"id":"a","status":"ready"},
        {"id":"b","status":"needs_setup","ready":true,"summary":"","name":""}]})");
    const auto& login = snapshot.agents[0];
    EXPECT_EQ(login.name, "kimi");
    EXPECT_FALSE(login.ready);
    // needs_login yields the "not logged in" text, whereas the ready agent below gets an empty
    // summary.
    EXPECT_EQ(login.summary, KitResources::tr("未登录"));
    EXPECT_TRUE(login.steps.empty());
    EXPECT_TRUE(snapshot.agents[1].ready);
    EXPECT_EQ(snapshot.agents[1].summary, "");
    EXPECT_TRUE(snapshot.agents[2].ready); // kept as sent, not reconciled with the status
    EXPECT_EQ(snapshot.agents[2].summary, "");
    EXPECT_EQ(snapshot.agents[2].name, "");
}

TEST(AgentSetupGuideTest, StepsFallBackOnKindAndTitleAndRoundTrip) {
    // "configure" is an unknown kind and becomes verify, which then supplies the title. An empty
    // title is replaced as well, but a single space is kept as sent. A command made of whitespace
    // alone does not count as one.
    const auto snapshot =
        setupDecode(R"({"agents":[{"id":"x","steps":[{"kind":"configure"},{"kind":"install","title":""},
        {"kind":"login","title":" ","command":"  \n"}]}]})");
    const auto& steps = snapshot.agents[0].steps;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].kind, AgentSetupStepKind::verify);
    EXPECT_EQ(steps[0].title, KitResources::tr("验证"));
    EXPECT_EQ(steps[1].title, KitResources::tr("安装"));
    EXPECT_EQ(steps[2].title, " ");
    EXPECT_FALSE(steps[2].hasCommand());
    // The id uses the title after the fallback, not the empty one that was sent, and its last part
    // stays empty here.
    EXPECT_EQ(steps[1].id(), "install|" + KitResources::tr("安装") + "|");

    const auto json = steps[0].encode();
    EXPECT_FALSE(json.contains("sourceUrl"));
    EXPECT_EQ(AgentSetupStep::decode(platform::json::parse(json.dump())), steps[0]);
    // One element that is not an object drops all steps, including the valid login step, while the
    // agent itself remains.
    EXPECT_TRUE(
        setupDecode(R"({"agents":[{"id":"x","steps":[{"kind":"login"},1]}]})").agents[0].steps.empty());

    // The snapshot already holds its fallback values, so decoding its encoded text must reproduce
    // them exactly.
    const auto reread = AgentSetupGuideSnapshot::decode(platform::json::parse(snapshot.encode().dump()));
    EXPECT_EQ(reread, snapshot);
    // Lookup ignores case, and the accented pair below shows that this reaches beyond ASCII
    // letters.
    EXPECT_EQ(snapshot.guide("X")->id, "x");
    const auto accented = setupDecode(R"({"agents":[{"id":"über"}]})");
    ASSERT_TRUE(accented.guide("ÜBER"));
    EXPECT_EQ(accented.guide("ÜBER")->id, "über");
}

} // namespace
} // namespace zentrova::kit
