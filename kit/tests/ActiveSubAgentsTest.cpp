/*
 * Checks how sub-agent counts and labels, and the name of an agent's current tool, are cleaned and
 * decoded from JSON. The two decoders treat bad input in opposite ways: ActiveSubAgents falls back
 * to zero and no labels, while AgentCurrentTool throws when no name is left. Both collapse
 * whitespace, and labels also lose the words that look like paths.
 */
#include "kit/Models/ActiveSubAgents.hpp"

#include "kit/Models/AgentCurrentTool.hpp"
#include "kit/Models/AgentStateDecodeError.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
namespace json = zentrova::platform::json;

TEST(ActiveSubAgentsTest, LabelsAreCollapsedAndLosePathWords) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    // One letter before a colon counts as a drive, so "C:" and "x:" go while "3:2" and "ab:c"
    // stay. Labels end at 40 characters, and the cut is trimmed again: 39 letters, a space and
    // "bbbb" leave a space in place 40, so 39 letters remain.
    const Case cases[] = {
        {"run\tthe\n tests", "run the tests"},
        {"/Users/me/proj", std::nullopt},
        {"~/proj", std::nullopt},
        {"check src/app.ts now", "check now"},
        {"fix C:\\repo\\x and C: too", "fix and too"},
        {"ratio 3:2 ok", "ratio 3:2 ok"},
        {"ab:c stays", "ab:c stays"},
        {"x: gone", "gone"},
        {std::string(50, 'a'), std::string(40, 'a')},
        {std::string(39, 'a') + " bbbb", std::string(39, 'a')},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActiveSubAgents::sanitize(c.in), c.out) << c.in;
}

TEST(ActiveSubAgentsTest, LabelListsKeepEightDistinctCaseSensitiveLabels) {
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back("agent " + std::to_string(i));
    auto kept = ActiveSubAgents::sanitize(ten);
    ASSERT_EQ(kept.size(), 8u);
    EXPECT_EQ(kept.back(), "agent 7");
    // "/p" is cleaned away to nothing and the second "Lint" is a duplicate, while "lint" counts as
    // a different label.
    EXPECT_EQ(ActiveSubAgents::sanitize(std::vector<std::string>{"Lint", "lint", "Lint", "/p"}),
              (std::vector<std::string>{"Lint", "lint"}));
    EXPECT_TRUE(ActiveSubAgents::sanitize(std::nullopt).empty());
    // The constructor cleans its arguments too: -4 becomes 0 and the path-only list vanishes,
    // which equals the default value.
    EXPECT_EQ(ActiveSubAgents(-4, std::vector<std::string>{"/only/path"}), ActiveSubAgents{});
}

TEST(ActiveSubAgentsTest, DecodingNeverFails) {
    struct Case {
        const char* json;
        std::int64_t count;
        std::optional<std::vector<std::string>> labels;
    };
    // Fractions are cut off, so 2.9 gives 2, and 1e300 stops at INT64_MAX, since converting it
    // directly would be undefined. Bad items in a label list are skipped one by one; labels that
    // are not a list count as absent.
    const Case cases[] = {
        {R"({"count":2.9})", 2, std::nullopt},
        {R"({"count":-3})", 0, std::nullopt},
        {R"({"count":"7"})", 0, std::nullopt},
        {R"({})", 0, std::nullopt},
        {R"({"count":1e300})", INT64_MAX, std::nullopt},
        {R"([1,2])", 0, std::nullopt},
        {R"({"count":1,"labels":[3,null," lint  job "]})", 1, std::vector<std::string>{"lint job"}},
        {R"({"count":1,"labels":"lint"})", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = ActiveSubAgents::decode(json::parse(c.json));
        EXPECT_EQ(decoded.count, c.count) << c.json;
        EXPECT_EQ(decoded.labels, c.labels) << c.json;
    }
    auto active = ActiveSubAgents::decode(json::parse(R"({"count":2,"labels":["a"]})"));
    EXPECT_EQ(ActiveSubAgents::decode(active.encode()), active);
}

TEST(AgentCurrentToolTest, NamesAreCleanedAndEmptyNamesFail) {
    EXPECT_EQ(AgentCurrentTool::decode(json::parse(R"("  Read   File  ")")).name, "Read File");
    // The two spaces collapse into one in place 60, and the shortened name must not keep it as a
    // trailing blank.
    auto longName = AgentCurrentTool::decode(
        json::parse("{\"name\":\"" + std::string(59, 'x') + "  yyyyyyyyyyyyyyyyyyyy\"}"));
    EXPECT_EQ(longName.name, std::string(59, 'x'));
    // An unusable start time is dropped without costing the tool its name.
    EXPECT_EQ(AgentCurrentTool::decode(json::parse(R"({"name":"Bash","startedAt":-5})")).startedAt,
              std::nullopt);
    EXPECT_EQ(AgentCurrentTool::decode(json::parse(R"({"name":"Bash","startedAt":"x"})")).startedAt,
              std::nullopt);
    EXPECT_EQ(AgentCurrentTool::decode(json::parse(R"({"name":"Bash","startedAt":7.5})")).startedAt, 7.5);

    // The last case is a line separator, which counts as whitespace and so leaves an empty name.
    for (const char* bad : {"5", R"({"startedAt":1})", R"({"name":3})", R"(" \t ")", R"({"name":"\u2028"})"})
        EXPECT_THROW(AgentCurrentTool::decode(json::parse(bad)), AgentStateDecodeError) << bad;

    // A bare string is accepted as input, but encoding writes the object form and leaves out an
    // absent start time.
    EXPECT_EQ(AgentCurrentTool::decode(json::parse(R"("Bash")")).encode(), json::parse(R"({"name":"Bash"})"));
    EXPECT_EQ(AgentCurrentTool("", std::nullopt).name, ""); // only decoding rejects an empty name
}
