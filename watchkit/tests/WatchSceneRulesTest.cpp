/*
 * Pins down the small stateless rules behind the watch screens: how long a handled session stays
 * the reply target, when listening stops and the clock ticks, which link opens the default
 * session, when the idle voice line appears, which transcripts are worth sending and how computer
 * names shrink. Most tests walk a table of inputs and expected results, so a new edge case is
 * usually one more row. Time is passed in as a value, so nothing here waits.
 */
#include "watchkit/WatchSceneRules.hpp"

#include "watchkit/WatchKitResources.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace zentrova::watch {
namespace {

using Scene = WatchWristRule::Scene;

// Times are offsets in seconds from one fixed base, so a row can say 59.9 or -1 without reading
// the real clock.
WatchTime sceneAt(double seconds) {
    return WatchTime(std::chrono::duration_cast<WatchTime::duration>(
        std::chrono::duration<double>(1'777'000'000.0 + seconds)));
}

TEST(WatchSceneRulesTest, ReturnTargetHoldsForSixtySeconds) {
    const WatchHandledSession handled{"s1", "codex", "Codex", std::string("Fix"), std::nullopt, sceneAt(0)};
    struct Row {
        double now;
        bool target;
    };
    // The window is half open: 0 and 59.9 seconds still give a target, exactly 60 does not. At -1
    // the clock stands before the handling time, and that gives no target either.
    for (const auto& row : std::vector<Row>{{0, true}, {59.9, true}, {60, false}, {-1, false}, {3600, false}})
        EXPECT_EQ(WatchReturnRule::target(handled, sceneAt(row.now)).has_value(), row.target) << row.now;
    EXPECT_EQ(WatchReturnRule::target(std::nullopt, sceneAt(0)), std::nullopt);
    const auto target = *WatchReturnRule::target(handled, sceneAt(1));
    EXPECT_EQ(target.kind, WatchVoiceTarget::Kind::session);
    EXPECT_EQ(target.sessionId, "s1");
    EXPECT_EQ(target.agentId, "codex");
    EXPECT_EQ(target.agentName, "Codex");
    EXPECT_EQ(target.title, "Fix");
    EXPECT_EQ(target.computerName, std::nullopt);
    EXPECT_TRUE(target.canSend);
    EXPECT_TRUE(target.isLive);
    EXPECT_EQ(target.unavailableNote, std::nullopt);
    EXPECT_EQ(target.computerOnline, std::nullopt);
    EXPECT_EQ(target.projectName, std::nullopt);
}

TEST(WatchSceneRulesTest, WristClockLinkAndComplication) {
    struct Row {
        bool dimmed;
        Scene scene;
        bool recording;
        bool cancels, ticks;
    };
    // Dimming or the background cancels listening with or without a recording, while an inactive
    // scene cancels it just when a recording is on (third row against fourth). The clock ticks in
    // the one row that is both active and undimmed.
    const std::vector<Row> rows{
        {true, Scene::active, false, true, false},      {false, Scene::active, true, false, true},
        {false, Scene::inactive, false, false, false},  {false, Scene::inactive, true, true, false},
        {false, Scene::background, false, true, false}, {true, Scene::inactive, false, true, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        EXPECT_EQ(WatchWristRule::cancelsListening(r.dimmed, r.scene, r.recording), r.cancels) << "row " << i;
        EXPECT_EQ(WatchClockPolicy::shouldTick(r.scene, r.dimmed), r.ticks) << "row " << i;
    }
    // The link is compared exactly, so a trailing slash or an upper-case scheme is refused.
    EXPECT_TRUE(WatchOpenRoute::opensDefaultSession("zentrova://watch/default"));
    EXPECT_FALSE(WatchOpenRoute::opensDefaultSession("zentrova://watch/default/"));
    EXPECT_FALSE(WatchOpenRoute::opensDefaultSession("ZENTROVA://watch/default"));

    struct GlanceRow {
        std::int64_t waiting, running, computers;
        std::optional<std::string> session;
        std::optional<std::string> line;
    };
    // The line needs a computer, a default session, and nothing waiting or running. An empty
    // session name still counts as present and yields a line with an empty name, unlike a missing
    // one.
    const std::vector<GlanceRow> glances{
        {0, 0, 1, "Fix", trvWatch("对 %@ 说话", {"Fix"})},
        {0, 0, 2, "", trvWatch("对 %@ 说话", {""})},
        {0, 1, 1, "Fix", std::nullopt},
        {1, 0, 1, "Fix", std::nullopt},
        {0, 0, 0, "Fix", std::nullopt},
        {0, 0, 1, std::nullopt, std::nullopt},
    };
    for (const auto& g : glances) {
        WatchGlance glance;
        glance.waiting = g.waiting;
        glance.running = g.running;
        glance.computersTotal = g.computers;
        glance.defaultSession = g.session;
        EXPECT_EQ(WatchComplicationRule::idleVoiceLine(glance), g.line);
    }
}

TEST(WatchSceneRulesTest, TranscriptWorthSending) {
    struct Row {
        const char* text;
        bool sendable;
    };
    // Case, spaces and punctuation do not rescue a filler: "嗯 嗯" is refused like "嗯嗯。". Length
    // alone is not the test, since "嗯嗯嗯" passes, while a single "好" and text without letters fail.
    const std::vector<Row> rows{
        {"嗯嗯。", false}, {"Um...", false}, {"好", false},     {"好的", true},    {"OK!", true},
        {"  ", false},     {"", false},      {"HMM", false},    {"嗯 嗯", false},  {"😀😀", false},
        {"a+b", true},     {"嗯嗯嗯", true}, {"，。！", false}, {"ok then", true}, {"\u5427\u5417", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WatchTranscriptRule::isSendable(row.text), row.sendable) << row.text;
}

TEST(WatchSceneRulesTest, ComputerNamesShortened) {
    struct Row {
        const char* name;
        const char* shortened;
    };
    // Six characters fit ("Studio"); a longer name keeps five plus an ellipsis, so "Workshop"
    // becomes "Works…". The count is in characters, not bytes, and a space uses one up, as in
    // "Home …".
    const std::vector<Row> rows{
        {"Studio", "Studio"},
        {"  Mini \n", "Mini"},
        {"我的 MacBook 工作站", "工作站"},
        {"Home 的 MacBook Air", "Home \u2026"},
        {"MacBook Neo", "Neo"},
        {"Workshop", "Works\u2026"},
        {"macbook Mac  公司 Pro", "Pro"},
        {"MACBOOK Pro", "MACBO\u2026"},
        {"我的 Longername", "我的 Lo\u2026"},
        {"一二三四五六七", "一二三四五\u2026"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WatchComputerName::shortName(row.name), row.shortened) << row.name;
}

} // namespace
} // namespace zentrova::watch
