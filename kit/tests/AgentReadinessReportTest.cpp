/*
 * Checks the tolerant reading of agent readiness reports, the texts and lookups built on them, and
 * their encoding. Below the root, a missing or mistyped field takes its default instead of
 * throwing, but a list with one bad element is dropped as a whole. Usability is judged after
 * decoding, so a damaged report can decode and still be unusable. A report is plain data, and some
 * checks modify it between decoding and the next expectation.
 */
#include "kit/Agents/AgentReadinessReport.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

AgentReadinessReport readinessDecode(const char* text) {
    return AgentReadinessReport::decode(platform::json::parse(text));
}

TEST(AgentReadinessReportTest, MissingOrMistypedFieldsTakeTheirDefaults) {
    const auto report = readinessDecode(R"({"agents":[{"id":"codex"}]})");
    EXPECT_EQ(report.version, 1);
    EXPECT_EQ(report.observedAt, 0);
    ASSERT_EQ(report.agents.size(), 1u);
    // Starting from a default entry makes the comparison cover every other field: apart from id,
    // and the name copied from it, nothing may differ from the defaults.
    AgentReadinessEntry expected;
    expected.id = "codex";
    expected.name = "codex";
    EXPECT_EQ(report.agents[0], expected);

    // The string "2" is not a number, so version stays 1. The empty name was sent and is kept. The
    // 3 empties the whole missing list, "strong" is no object and gives default support, and the 1
    // does not count as true. auth is read field by field: its state is taken while the source
    // falls back.
    const auto odd = readinessDecode(R"({"version":"2","agents":[{"id":"a","name":"","status":"NEEDS_LOGIN",
        "missing":["x",3],"support":"strong","auth":{"state":"logged_in"},"capabilities":{"acp":1}}]})");
    EXPECT_EQ(odd.version, 1);
    const auto& entry = odd.agents[0];
    EXPECT_EQ(entry.name, "");
    EXPECT_EQ(entry.status, AgentReadinessStatus::unknown);
    EXPECT_TRUE(entry.missing.empty());
    EXPECT_EQ(entry.support, AgentReadinessSupport{});
    EXPECT_EQ(entry.auth.state, AgentAuthState::loggedIn);
    EXPECT_EQ(entry.auth.source, "unknown");
    EXPECT_FALSE(entry.capabilities.acp);
    EXPECT_EQ(readinessDecode(R"({"agents":[{"status":7}]})").agents[0].status,
              AgentReadinessStatus::unknown);
    // Wire names are case-sensitive. Parsing reports no match, and it is the decoder that turns
    // this into unknown.
    EXPECT_EQ(agentReadinessStatusWire.parse("NEEDS_LOGIN"), std::nullopt);

    // "b" is not an object, so the valid entry "a" is lost with it and the report becomes
    // unusable.
    const auto mixed = readinessDecode(R"({"agents":[{"id":"a"},"b"]})");
    EXPECT_TRUE(mixed.agents.empty());
    EXPECT_FALSE(mixed.isUsable());
    // The root is the exception to the tolerance: anything but an object has no fields to default.
    EXPECT_THROW(AgentReadinessReport::decode(platform::json::parse("[1]")), platform::JsonError);
}

TEST(AgentReadinessReportTest, ReadinessTextsAndLookup) {
    auto report = readinessDecode(R"({"agents":[{"id":"a","status":"ready"},{"id":"b","status":"needs_login"},
        {"id":"codex"},{"id":"Codex"}]})");
    EXPECT_FALSE(report.agents[0].isReady()); // ready, but not launch-ready
    EXPECT_EQ(report.agents[0].reasonAndHint(), std::nullopt);
    EXPECT_EQ(report.agents[1].reasonAndHint(),
              KitResources::tr("未登录") + " \u00B7 " + KitResources::tr("请在电脑上登录后重试"));
    // Readiness needs both the ready status and this flag, so setting it flips the result for the
    // same entry.
    report.agents[0].launchReady = true;
    EXPECT_TRUE(report.agents[0].isReady());

    // No id is spelled "CODEX", so the first match that ignores case is returned, which is
    // "codex".
    EXPECT_EQ(report.entry("CODEX")->id, "codex");
    EXPECT_EQ(report.entry("Codex")->id, "Codex"); // the exact spelling wins over the earlier match
    EXPECT_FALSE(report.entry("z"));

    // Ids are compared lower-cased by the full Unicode mapping, not only A to Z.
    auto unicode = readinessDecode(R"({"agents":[{"id":"éclair"},{"id":"σις"}]})");
    ASSERT_TRUE(unicode.entry("ÉCLAIR"));
    EXPECT_EQ(unicode.entry("ÉCLAIR")->id, "éclair");
    ASSERT_TRUE(unicode.entry("ΣΙΣ"));
    EXPECT_EQ(unicode.entry("ΣΙΣ")->id, "σις"); // ends in a final sigma
}

TEST(AgentReadinessReportTest, EncodingKeepsTableOrderAndRoundTrips) {
    auto report = readinessDecode(
        R"({"observedAt":5,"agents":[{"id":"kimi","version":"1.2","status":"needs_update"}]})");
    // A default entry has neither version nor versionError, which shows that unset optionals are
    // omitted rather than written as null.
    report.agents.push_back(AgentReadinessEntry{});
    const auto json = report.encode();
    // This relies on the JSON object keeping insertion order; a container sorted by key would
    // begin with "agents".
    EXPECT_EQ(json.begin().key(), "version");
    EXPECT_EQ(json["agents"][0]["version"], "1.2");
    EXPECT_FALSE(json["agents"][1].contains("version"));
    EXPECT_FALSE(json["agents"][1].contains("versionError"));
    // Going through text and not just the JSON value also proves that the written form parses
    // again.
    EXPECT_EQ(AgentReadinessReport::decode(platform::json::parse(platform::json::writeCompact(json))),
              report);
}

} // namespace
} // namespace zentrova::kit
