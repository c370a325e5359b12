/*
 * Checks how a snapshot from the phone is merged with session states the watch read itself. For a
 * granted session with a known request list, that list decides which approval cards stay, drop or
 * appear; for sessions without a grant, the approvals are handed to the phone. The builders give
 * base cards and session rows different agents and computers, so a test can tell where a merged
 * card took its fields from. Waiting and running counts are passed in by hand, which shows that
 * the merge adjusts them by what changed.
 */
#include "watchdirect/WatchDirectMerger.hpp"

#include "watchkit/WatchAgentBrand.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::watchdirect;
using watch::WatchApprovalItem;
using watch::WatchItemKind;
using watch::WatchRisk;
using watch::WatchSessionItem;
using watch::WatchSnapshot;

namespace {

WatchTime mergeClock(std::int64_t seconds) {
    return WatchTime(std::chrono::seconds(seconds));
}

// Takes the session first, while make takes the approval id first. Both are strings, so the
// compiler would not notice a swap; the merged ids, written session:approval, would.
WatchApprovalItem baseCard(std::string session, std::string approval, std::int64_t at,
                           WatchItemKind kind = WatchItemKind::approval) {
    return WatchApprovalItem::make(std::move(approval), std::move(session), "codex", "Codex", "Run tests",
                                   "make", "proj", "Mac", WatchRisk::normal, std::nullopt, kind, std::nullopt,
                                   mergeClock(at), std::nullopt);
}

// Agent and computer differ from those of baseCard, so a card built from this row can't be
// mistaken for a kept one.
WatchSessionItem baseRow(std::string id, bool running) {
    WatchSessionItem row;
    row.id = std::move(id);
    row.title = "title";
    row.agentId = "claude";
    row.agentName = "Claude";
    row.computerName = "Studio";
    row.isRunning = running;
    row.isLive = running;
    return row;
}

// The fields are filled by position, id before session, the reverse of the parameters. Every
// request carries the command npm test, a question too, which lets a test see that a question card
// leaves it out.
WatchDirectRequest pendingRequest(std::string session, std::string id, std::int64_t at,
                                  std::string tool = "Bash",
                                  std::optional<std::string> question = std::nullopt,
                                  std::vector<std::string> options = {}) {
    return {std::move(id),       std::move(session), std::move(tool), "npm test",
            std::move(question), std::move(options), mergeClock(at)};
}

// generatedAt and voicePreference are set here so that a merge can be seen to replace the one and
// clear the other.
WatchSnapshot baseSnapshot(std::vector<WatchApprovalItem> approvals, std::vector<WatchSessionItem> sessions,
                           std::int64_t waiting, std::int64_t running) {
    WatchSnapshot snapshot;
    snapshot.generatedAt = mergeClock(10);
    snapshot.scope = "acct";
    snapshot.computersOnline = 1;
    snapshot.computersTotal = 2;
    snapshot.waitingCount = waiting;
    snapshot.runningCount = running;
    snapshot.approvals = std::move(approvals);
    snapshot.sessions = std::move(sessions);
    snapshot.voicePreference = watch::WatchVoicePreference{};
    return snapshot;
}

std::vector<std::string> idsOf(const WatchSnapshot& snapshot) {
    std::vector<std::string> ids;
    for (const auto& item : snapshot.approvals)
        ids.push_back(item.id());
    return ids;
}

} // namespace

TEST(WatchDirectMergerTest, WithoutGrantApprovalsMoveToThePhone) {
    // Two sessions, s1 and s2, hold the three cards, and the waiting count of 2 goes by sessions.
    const auto base =
        baseSnapshot({baseCard("s1", "a1", 100), baseCard("s1", "question", 90, WatchItemKind::question),
                      baseCard("s2", "p", 80, WatchItemKind::phoneOnly)},
                     {}, 2, 0);
    // The empty set grants nothing, so the state read for s1 is ignored: its request "new" adds no
    // card, and a1, missing from that list, is not dropped either.
    const auto merged = WatchDirectMerger::merge(
        base, {{"s1", true, std::vector<WatchDirectRequest>{pendingRequest("s1", "new", 200)}}}, {},
        mergeClock(500));
    ASSERT_EQ(merged.approvals.size(), 3u);
    // An approval can't be answered from the watch without a key, so it turns into a phone-only
    // card with a note. The question and the card that was phone-only already stay as they were.
    EXPECT_EQ(merged.approvals[0].kind, WatchItemKind::phoneOnly);
    EXPECT_EQ(merged.approvals[0].phoneNote, "请在 iPhone 上处理");
    EXPECT_EQ(merged.approvals[1], base.approvals[1]);
    EXPECT_EQ(merged.approvals[2], base.approvals[2]);
    EXPECT_EQ(merged.waitingCount, 2);
    EXPECT_EQ(merged.source, "direct");
    EXPECT_EQ(merged.generatedAt, mergeClock(500));
    // The voice preference is the one field checked here that gets cleared; scope and computer
    // totals carry over.
    EXPECT_EQ(merged.voicePreference, std::nullopt);
    EXPECT_EQ(merged.scope, "acct");
    EXPECT_EQ(merged.computersTotal, 2);
}

TEST(WatchDirectMergerTest, KeepsDropsAndAddsByTheSessionsState) {
    // Six cards in four sessions, hence a waiting count of 4. The running count of 1 is set below
    // the two running rows on purpose of the check further down: adjusting it and recounting the
    // rows give different results.
    const auto base = baseSnapshot(
        {
            baseCard("live", "a1", 100),                                // answered elsewhere: drops
            baseCard("live", "a2", 110),                                // still pending: stays
            baseCard("live", "question", 120, WatchItemKind::question), // the question card stays
            baseCard("ended", "e1", 130),                               // ended session: drops
            baseCard("unknown-list", "u1", 140),                        // requests unknown: stays
            baseCard("no-state", "n1", 150),                            // no state read: stays
        },
        {baseRow("ended", true), baseRow("live", true)}, 4, 1);
    // The request e2 belongs to a session that is no longer active and must not become a card. If
    // the second state of "live" won, that session would count as ended and lose its approvals.
    const std::vector<WatchDirectSessionState> states{
        {"live", true,
         std::vector<WatchDirectRequest>{pendingRequest("live", "a2", 110),
                                         pendingRequest("live", "b1", 110)}},
        {"ended", false, std::vector<WatchDirectRequest>{pendingRequest("ended", "e2", 300)}},
        {"unknown-list", true, std::nullopt},
        {"fresh", true,
         std::vector<WatchDirectRequest>{
             pendingRequest("fresh", "q1", 400, "AskUserQuestion", "Ship?", {"Yes", "No"})}},
        {"live", false, std::nullopt}, // a second state of an id: the first wins
    };
    const auto merged = WatchDirectMerger::merge(
        base, states, {"live", "ended", "unknown-list", "no-state", "fresh"}, mergeClock(1000));
    // Newest first: 400, 150, 140, 120, then the two at 110. The added cards are sorted in among
    // the kept ones, not appended.
    EXPECT_EQ(idsOf(merged), (std::vector<std::string>{"fresh:q1", "no-state:n1", "unknown-list:u1",
                                                       "live:question", "live:a2", "live:b1"}));
    // A kept base item keeps its own fields; equal times keep base-first order (a2 before b1).
    EXPECT_EQ(merged.approvals[4], base.approvals[1]);

    // This is live:b1, new in the merge. A request names no agent or computer, so they come from
    // the session's row, not from the neighbouring cards, which say Codex and Mac.
    const WatchApprovalItem& added = merged.approvals[5];
    EXPECT_EQ(added.agentId, "claude");
    EXPECT_EQ(added.agentName, "Claude");
    EXPECT_EQ(added.computerName, "Studio");
    EXPECT_EQ(added.title, "运行命令");
    EXPECT_EQ(added.command, "npm test");
    EXPECT_EQ(added.risk, WatchRisk::danger);
    EXPECT_EQ(added.riskNote, "请确认后再允许");
    // A request without options gives no list at all, not an empty one.
    EXPECT_EQ(added.replyOptions, std::nullopt);
    EXPECT_EQ(added.project, std::nullopt);

    // "fresh" has no row in the base snapshot, so the agent falls back to "unknown" and the
    // computer stays empty. The question's text becomes the title, and its command is left blank.
    const WatchApprovalItem& question = merged.approvals[0];
    EXPECT_EQ(question.kind, WatchItemKind::question);
    EXPECT_EQ(question.title, "Ship?");
    EXPECT_EQ(question.command, "");
    EXPECT_EQ(question.replyOptions, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(question.phoneNote, "请在 iPhone 上回答");
    EXPECT_EQ(question.agentId, "unknown");
    EXPECT_EQ(question.agentName, watch::WatchAgentBrand::shortName("unknown"));
    EXPECT_EQ(question.computerName, std::nullopt);

    // The ended session stops running; the other row is as it was.
    ASSERT_EQ(merged.sessions.size(), 2u);
    EXPECT_EQ(merged.sessions[0].isRunning, false);
    EXPECT_EQ(merged.sessions[0].isLive, false);
    EXPECT_EQ(merged.sessions[0].status, domain::ConversationStatus::done);
    EXPECT_EQ(merged.sessions[1], base.sessions[1]);
    // One session ended, so 1 - 1 = 0. Recounting the rows would give 1, since "live" still runs.
    EXPECT_EQ(merged.runningCount, 0);
    // Sessions with cards: before {live, ended, unknown-list, no-state}, after {live, unknown-list,
    // no-state, fresh}: one gone, one new.
    EXPECT_EQ(merged.waitingCount, 4);
}

TEST(WatchDirectMergerTest, CountsNeverGoBelowZero) {
    struct Case {
        const char* name;
        std::int64_t waiting;
        std::int64_t running;
        std::int64_t expectedWaiting;
        std::int64_t expectedRunning;
    };
    for (const auto& c : {Case{"counts to follow", 3, 2, 3, 1}, Case{"counts at zero", 0, 0, 0, 0}}) {
        // "gone" loses two cards but is one waiting session, so it takes 1 off the waiting count,
        // not 2. "idle" wasn't running before, so its end takes nothing off the running count.
        const auto base = baseSnapshot({baseCard("gone", "g1", 100), baseCard("gone", "g2", 101)},
                                       {baseRow("gone", true), baseRow("idle", false)}, c.waiting, c.running);
        const std::vector<WatchDirectSessionState> states{
            {"gone", false, std::nullopt},
            {"idle", false, std::nullopt},
            {"other", true, std::vector<WatchDirectRequest>{pendingRequest("other", "o1", 5)}},
        };
        // "other" is new in the first case only: the second has no grant for it.
        const std::set<std::string> granted = c.waiting == 0 ? std::set<std::string>{"gone", "idle"}
                                                             : std::set<std::string>{"gone", "idle", "other"};
        // First case: waiting 3 - 1 + 1 = 3 and running 2 - 1 = 1. In the second, both would reach
        // -1 and stop at 0. Granting "other" there would bring waiting back to 0 by itself and
        // hide the lower limit.
        const auto merged = WatchDirectMerger::merge(base, states, granted, mergeClock(7));
        EXPECT_EQ(merged.waitingCount, c.expectedWaiting) << c.name;
        EXPECT_EQ(merged.runningCount, c.expectedRunning) << c.name;
        EXPECT_EQ(merged.sessions[1], base.sessions[1]) << c.name; // not running: unchanged
    }
}
