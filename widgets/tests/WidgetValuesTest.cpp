/*
 * Checks the value types behind the home-screen widgets: how their factories normalise input, how
 * a snapshot survives encoding and decoding, and how approvals, sessions and agent brands are
 * picked for display. The small builders at the top feed one filled fixture, which the coding test
 * writes to JSON text, reads back and then damages one key at a time. The remaining tests build
 * their own small values and compare the results with fixed expectations or with the shared brand
 * catalog.
 */
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"
#include "watchkit/AgentBrandCatalog.hpp"
#include "widgets/WidgetAgentBrand.hpp"
#include "widgets/WidgetSnapshot.hpp"

#include <gtest/gtest.h>

namespace zentrova::widgets {
namespace {

using namespace std::chrono_literals;
namespace json = platform::json;

// Keeps the fraction of a second that the caller passes, so the tests can see the factories cut it
// off themselves.
WidgetTime widgetAt(double seconds) {
    return WidgetTime(
        std::chrono::duration_cast<WidgetTime::duration>(std::chrono::duration<double>(seconds)));
}

// Only the id and time vary. Two items built with the same id can therefore differ in nothing but
// their creation time.
WidgetApprovalItem widgetApproval(std::string id, double createdAt) {
    return WidgetApprovalItem::make(std::move(id), "s1", "Run tests", "codex", "Codex", "make check",
                                    WidgetApprovalRisk::caution, widgetAt(createdAt));
}

WidgetSessionItem widgetSession(std::string id, double updatedAt) {
    return WidgetSessionItem::make(std::move(id), "Fix the parser", "claude", "Claude Code",
                                   WidgetSessionState::working, "Editing", std::string("done 3 of 5"), "m1",
                                   widgetAt(updatedAt));
}

// The coding test edits the first computer, its first agent, the first approval, session and day,
// the usage and the schedule by index or key, so these must stay filled. The second computer
// without agents and the day without a token count put an empty list and an absent number through
// the round trip.
WidgetSnapshot widgetFixtureSnapshot() {
    WidgetSnapshot snapshot;
    snapshot.generatedAt = widgetAt(1'777'624'200);
    snapshot.computersOnline = 1;
    snapshot.computersTotal = 2;
    snapshot.waitingCount = 1;
    snapshot.runningCount = 2;
    snapshot.computers = {{"m1", "Studio", true, 1, 2, {{"claude", "Claude Code", true, 1, 2}}},
                          {"m2", "Laptop", false, 0, 0, {}}};
    snapshot.usage =
        WidgetUsageSummary{1200,
                           0.75,
                           true,
                           "2026-04-30",
                           1,
                           2,
                           std::vector<WidgetDayTokens>{{"2026-04-30", 10}, {"2026-05-01", std::nullopt}}};
    snapshot.nextScheduled = WidgetScheduledItem::scheduled("sch1", std::string("codex"), "每天 09:00", false,
                                                            widgetAt(1'777'630'000));
    // The .7 here and the .2 below are dropped when the items are built. Otherwise the decoded
    // snapshot could not equal this one, since times are written in whole seconds.
    snapshot.approvals = {widgetApproval("a1", 1'777'624'000.7)};
    snapshot.sessions = {widgetSession("s1", 1'777'624'100.2)};
    return snapshot;
}

TEST(WidgetValuesTest, ConstructorsSanitiseFallBackAndCutToWholeSeconds) {
    // A title of nothing but whitespace and an empty summary both give way to localized fallback
    // texts, and 12.9 seconds becomes 12.
    const auto blank = WidgetApprovalItem::make("a", "s", " \n ", "codex", "Codex", "",
                                                WidgetApprovalRisk::danger, widgetAt(12.9));
    EXPECT_EQ(blank.title, kit::KitResources::tr("未命名会话"));
    EXPECT_EQ(blank.summary, kit::KitResources::tr("需要你确认"));
    EXPECT_EQ(blank.createdAt, widgetAt(12));
    // Times are rounded down, not towards zero: -0.5 becomes -1, where plain truncation would give
    // 0.
    EXPECT_EQ(
        WidgetApprovalItem::make("a", "s", "x", "c", "C", "y", WidgetApprovalRisk::normal, widgetAt(-0.5))
            .createdAt,
        widgetAt(-1));
    EXPECT_EQ(widgetApproval("a", 12.1), widgetApproval("a", 12.8));

    // The title carries a token-like string that must not reach the widget. The 50-character
    // summary is cut to 37 characters plus three dots, 40 in total.
    const auto token =
        WidgetApprovalItem::make("a", "s", "curl -H 'Authorization: Bearer sk_abcdefghijklmnop'", "c", "C",
                                 std::string(50, 'z'), WidgetApprovalRisk::normal, widgetAt(0));
    EXPECT_EQ(token.title.find("sk_abcdef"), std::string::npos);
    EXPECT_EQ(token.summary, std::string(37, 'z') + "...");

    // Whitespace is treated differently by field: the current step keeps its spaces, while a last
    // line of whitespace alone becomes absent. Absent optionals are left out of the JSON rather
    // than written as null, and decoding must turn the missing keys back into an equal item.
    const auto quiet = WidgetSessionItem::make("s", "", "codex", "Codex", WidgetSessionState::idle,
                                               "  step  ", std::string(" \t\n"), std::nullopt, widgetAt(5.5));
    EXPECT_EQ(quiet.title, kit::KitResources::tr("未命名会话"));
    EXPECT_EQ(quiet.currentStep, "  step  ");
    EXPECT_FALSE(quiet.lastLine);
    const auto encoded = quiet.encode();
    EXPECT_FALSE(encoded.contains("lastLine"));
    EXPECT_FALSE(encoded.contains("machineID"));
    EXPECT_EQ(encoded.at("updatedAt"), "1970-01-01T00:00:05Z");
    EXPECT_EQ(WidgetSessionItem::decode(encoded), quiet);

    using domain::ConversationStatus;
    // Both states that wait on the user fold into needsYou, so the mapping cannot be reversed.
    EXPECT_EQ(conversationStatus(WidgetSessionState::waitingApproval), ConversationStatus::needsYou);
    EXPECT_EQ(conversationStatus(WidgetSessionState::awaitingInput), ConversationStatus::needsYou);
    EXPECT_EQ(conversationStatus(WidgetSessionState::ended), ConversationStatus::done);
    EXPECT_EQ(conversationStatus(WidgetSessionState::possiblyStuck), ConversationStatus::possiblyStuck);
}

TEST(WidgetValuesTest, SnapshotCodingIsStrictBelowItsOwnOptionalKeys) {
    const auto snapshot = widgetFixtureSnapshot();
    // Going through text instead of comparing JSON objects also exercises the writer and the
    // parser.
    const auto text = json::writeCompact(snapshot.encode());
    const auto back = WidgetSnapshot::decode(json::parse(text));
    EXPECT_EQ(back, snapshot);

    // Top-level leniency: missing lists read as empty, a null usage reads as absent, an unknown
    // key is ignored, and a schema version of 3 is kept instead of being replaced by the default
    // 2.
    auto bare = json::parse(text);
    bare.erase("approvals");
    bare.erase("sessions");
    bare["usage"] = nullptr;
    bare["schemaVersion"] = 3;
    bare["unknown"] = "ignored";
    const auto minimal = WidgetSnapshot::decode(bare);
    EXPECT_TRUE(minimal.approvals.empty());
    EXPECT_TRUE(minimal.sessions.empty());
    EXPECT_FALSE(minimal.usage);
    EXPECT_EQ(minimal.schemaVersion, 3);

    // Encoding treats empties in two ways: absent optionals lose their key, while empty lists are
    // still written as arrays.
    WidgetSnapshot empty;
    const auto emptyJson = empty.encode();
    EXPECT_FALSE(emptyJson.contains("usage"));
    EXPECT_FALSE(emptyJson.contains("nextScheduled"));
    EXPECT_EQ(emptyJson.at("approvals"), platform::Json::array());
    EXPECT_EQ(emptyJson.at("sessions"), platform::Json::array());
    EXPECT_EQ(emptyJson.at("schemaVersion"), 2);

    // Each edit must make decoding throw. They cover missing nested keys, a number given as a
    // string, unknown enum names, a timestamp with a fraction and a timestamp given as a number.
    const std::vector<std::function<void(platform::Json&)>> breakers = {
        [](platform::Json& j) { j.erase("computers"); },
        [](platform::Json& j) { j["computers"][0].erase("agents"); },
        [](platform::Json& j) { j["computers"][0]["agents"][0]["running"] = "2"; },
        [](platform::Json& j) { j["approvals"][0]["risk"] = "high"; },
        [](platform::Json& j) { j["sessions"][0]["state"] = "running"; },
        [](platform::Json& j) { j["sessions"][0]["updatedAt"] = "2026-05-01T08:30:00.5Z"; },
        [](platform::Json& j) { j["usage"].erase("isLowerBound"); },
        [](platform::Json& j) { j["usage"]["daily"][0].erase("day"); },
        [](platform::Json& j) { j["nextScheduled"].erase("fireAt"); },
        [](platform::Json& j) { j["generatedAt"] = 1777624200; },
    };
    for (std::size_t i = 0; i < breakers.size(); ++i) {
        SCOPED_TRACE(i);
        // Parsed afresh for each edit, because the edits work in place and an earlier one would
        // otherwise cause the later failures.
        auto broken = json::parse(text);
        breakers[i](broken);
        EXPECT_THROW(WidgetSnapshot::decode(broken), platform::JsonError);
    }

    // hasSameContent leaves out the generation time, whereas equality includes it. Changing one
    // agent's running count from 2 to 3, deep inside the snapshot, must still count as new
    // content.
    auto later = snapshot.withGeneratedAt(widgetAt(1'900'000'000));
    EXPECT_TRUE(later.hasSameContent(snapshot));
    EXPECT_NE(later, snapshot);
    later.computers[0].agents[0].running = 3;
    EXPECT_FALSE(later.hasSameContent(snapshot));
}

TEST(WidgetValuesTest, ScheduledLabelsComeFromTheAgentAndTheRepeatText) {
    struct Row {
        std::optional<std::string> agentID;
        const char* repeat;
        bool oneShot;
        std::optional<std::string> agent;
        std::optional<std::string> label;
    };
    const auto reminder = kit::KitResources::tr("提醒");
    // Agent ids are trimmed and lowercased before lookup, and an agent without a brand name shows
    // its id. A missing id yields the reminder word, but a blank one yields an empty name, so the
    // label is just the separator and the repeat text. With the repeat text empty too, there is no
    // label.
    const std::vector<Row> rows = {
        {std::string(" Claude "), "每天 09:00", false, std::string("claude"),
         std::string("Claude Code · 每天 09:00")},
        {std::string("MyBot"), "", true, std::string("mybot"), std::string("mybot")},
        {std::nullopt, " 一次 ", true, std::nullopt, reminder + " · 一次"},
        {std::string("   "), "每周", false, std::nullopt, std::string("· 每周")},
        {std::string("   "), "", false, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.repeat);
        const auto item =
            WidgetScheduledItem::scheduled("id", row.agentID, row.repeat, row.oneShot, widgetAt(0));
        EXPECT_EQ(item.agent, row.agent);
        EXPECT_EQ(item.label, row.label);
        EXPECT_EQ(item.repeats, !row.oneShot);
    }
}

TEST(WidgetValuesTest, OpenApprovalsSessionChoiceAndBrands) {
    WidgetSnapshot snapshot;
    // Listed out of order on purpose: the result runs from oldest to newest, and the two items at
    // time 5 stay in the order given here.
    snapshot.approvals = {widgetApproval("late", 10), widgetApproval("first", 5),
                          widgetApproval("second", 5)};
    const auto open = WidgetApprovalRules::openItems(&snapshot);
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0].id, "first");
    EXPECT_EQ(open[1].id, "second");
    EXPECT_EQ(open[2].id, "late");
    EXPECT_EQ(WidgetApprovalRules::firstOpen(&snapshot)->id, "first");
    EXPECT_TRUE(WidgetApprovalRules::openItems(nullptr).empty());

    EXPECT_FALSE(WidgetSessionChoice::resolve(&snapshot, std::string("x")));
    // 200.4 and 200.9 are both cut to 200, so b and c tie as the newest and the earlier entry, b,
    // wins. A matching id beats recency, which is why the older a can be chosen. Ids are
    // case-sensitive, so "A" matches nothing and falls back to b.
    snapshot.sessions = {widgetSession("a", 100), widgetSession("b", 200.4), widgetSession("c", 200.9)};
    EXPECT_EQ(WidgetSessionChoice::resolve(&snapshot, std::string("a"))->id, "a");
    EXPECT_EQ(WidgetSessionChoice::resolve(&snapshot, std::string("A"))->id, "b");
    EXPECT_EQ(WidgetSessionChoice::resolve(&snapshot, std::nullopt)->id, "b");
    EXPECT_FALSE(WidgetSessionChoice::resolve(nullptr, std::nullopt));

    const auto keys = WidgetAgentBrand::knownBrandKeys();
    ASSERT_FALSE(keys.empty());
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        const auto spec = watch::AgentBrandCatalog::spec(key);
        // Stops the test before the spec is dereferenced below.
        ASSERT_TRUE(spec && spec->assetName);
        EXPECT_EQ(WidgetAgentBrand::assetKey(key), key);
        // The two sizes sit on either side of the switch to small artwork: 24 still takes the
        // small asset when the brand has one, and 24.5 takes the regular asset.
        EXPECT_EQ(WidgetAgentBrand::iconAsset(key, 24.5), spec->assetName);
        EXPECT_EQ(WidgetAgentBrand::iconAsset(key, 24),
                  spec->smallAssetName ? spec->smallAssetName : spec->assetName);
    }
    // An agent outside the catalog has no icon, so the badge must draw on the catalog's fallback
    // tint and monogram.
    EXPECT_FALSE(WidgetAgentBrand::iconAsset("my-own-agent", 12));
    EXPECT_FALSE(WidgetAgentBrand::isTemplate("my-own-agent"));
    EXPECT_EQ(WidgetAgentBrand::badgeHex("my-own-agent"),
              watch::AgentBrandCatalog::resolve(std::string("my-own-agent"), std::nullopt).tintHex);
    EXPECT_EQ(WidgetAgentBrand::initial("my agent"), watch::AgentBrandCatalog::monogram("my agent"));
}

} // namespace
} // namespace zentrova::widgets
