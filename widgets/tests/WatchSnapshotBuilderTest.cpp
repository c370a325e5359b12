/*
 * Builds sync snapshots by hand and checks what the watch is given from them: the cards, the
 * session rows and the voice target; the reply text is checked from chat items alone. Small makers
 * fill in ordinary sessions and approvals, the tests then change the few fields they are about,
 * and `watchBuild` runs the builder with the remaining arguments fixed. Ages count back from one
 * fixed moment, so a limit on age can be met to the millisecond.
 */
#include "widgets/WatchSnapshotBuilder.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"
#include "watchkit/WatchCodec.hpp"
#include "watchkit/WatchWireText.hpp"

#include <gtest/gtest.h>

namespace zentrova::widgets {
namespace {

namespace watchBuilder = WatchSnapshotBuilder;
using kit::ApprovalSummary;
using kit::SessionSummary;
using watch::WatchWire;
using watch::WatchWireText;

constexpr std::int64_t watchBuilderNowMs = 1'773'144'000'000;
const watch::WatchTime watchBuilderNow = watch::WatchTime(std::chrono::milliseconds(watchBuilderNowMs));

kit::MachineSummary watchBuilderMachine(std::string id) {
    kit::MachineSummary machine;
    machine.id = std::move(id);
    machine.displayName = "Studio";
    machine.platform = "darwin";
    machine.isOnline = true;
    machine.claudeAvailable = true;
    return machine;
}

// The defaults describe an active session that is not working. Creation lies 10,000,000 ms back,
// earlier than any `agoMs` used here, so no session changes before it was created.
SessionSummary watchBuilderSession(std::string id, std::int64_t agoMs, bool active = true,
                                   bool thinking = false) {
    SessionSummary session;
    session.id = std::move(id);
    session.machineId = "m1";
    session.agent = kit::SyncAgent::claude;
    session.active = active;
    session.isThinking = thinking;
    session.path = "/home/me/project";
    session.title = "Fix the parser";
    session.updatedAt = watchBuilderNowMs - agoMs;
    session.createdAt = watchBuilderNowMs - 10'000'000;
    return session;
}

// Without `arguments` the field stays unset, which is a different case from an empty object; given
// text has to be valid JSON.
ApprovalSummary watchBuilderApproval(std::string id, std::string session, std::string tool,
                                     std::optional<std::string> arguments, std::string summary = "ls") {
    ApprovalSummary approval;
    approval.id = std::move(id);
    approval.sessionId = std::move(session);
    approval.agent = kit::SyncAgent::claude;
    approval.tool = std::move(tool);
    if (arguments)
        approval.arguments = kit::AgentStateValue::decode(platform::json::parse(*arguments));
    approval.argumentsSummary = std::move(summary);
    approval.createdAt = watchBuilderNowMs - 5000;
    return approval;
}

watch::WatchSnapshot
watchBuild(const kit::SyncSnapshot& sync,
           const watch::WatchVoicePreference& preference = watch::WatchVoicePreference::recent(),
           const watchBuilder::ReadOnlyReason& reason = {}) {
    return watchBuilder::build(sync, "acct", {}, reason, {}, preference, std::string("Pinned"),
                               watchBuilderNow);
}

TEST(WatchSnapshotBuilderTest, CardHelpers) {
    for (const char* tool : {"AskUserQuestion", "ask_user_question", "Ask-User-Question"})
        EXPECT_TRUE(watchBuilder::isQuestionTool(tool)) << tool;
    EXPECT_TRUE(watchBuilder::isPlanTool("ExitPlanMode"));
    EXPECT_FALSE(watchBuilder::isPlanTool("AskUserQuestion"));

    // Two spaces, fifty letters and two spaces come back as forty letters: the text is trimmed
    // first and cut after. Cutting first would leave 38.
    const auto question = watchBuilder::firstQuestion(kit::AgentStateValue::decode(platform::json::parse(
        R"({"questions":[{"question":"  )" + std::string(50, 'q') +
        R"(  ","options":[{"label":"Yes"},{"label":"Ninechars"},{"description":"x"},{"label":" No "},{"label":"Maybe"}]}]})")));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text, std::string(40, 'q'));
    // The nine-character label and the entry without a label are dropped, ` No ` is trimmed, and
    // `Maybe` is not taken once two are kept.
    EXPECT_EQ(question->options, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_FALSE(watchBuilder::firstQuestion(std::nullopt));
    EXPECT_FALSE(watchBuilder::firstQuestion(
        kit::AgentStateValue::decode(platform::json::parse(R"({"questions":[]})"))));
    EXPECT_FALSE(watchBuilder::firstQuestion(
        kit::AgentStateValue::decode(platform::json::parse(R"({"questions":[{"question":"  "}]})"))));
    // The question has 23 characters, well under the cut at forty, so the value can only be gone
    // because it was hidden.
    const auto secret = watchBuilder::firstQuestion(kit::AgentStateValue::decode(
        platform::json::parse(R"({"questions":[{"question":"Use token=abcdef123456?"}]})")));
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->text.find("abcdef123456"), std::string::npos);

    struct Row {
        std::optional<std::string> arguments;
        const char* expected;
    };
    // A blank `command` is passed over and `CMD` matches in spite of its case; `path` wins over a
    // `url` that stands before it; a bare string is the command itself. A list or no arguments
    // falls back to the summary. The last row keeps the name `API_KEY` and hides the value.
    const std::vector<Row> rows = {
        {R"({"command":"  ","CMD":"ls -la"})", "ls -la"},
        {R"({"url":"https://x","path":"/tmp/a"})", "/tmp/a"},
        {R"("echo hi")", "echo hi"},
        {R"(["a","b"])", "summary text"},
        {std::nullopt, "summary text"},
        {R"({"command":"export API_KEY=secret1"})", "export API_KEY=[REDACTED]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(
            watchBuilder::commandText(watchBuilderApproval("a", "s", "Bash", row.arguments, "summary text")),
            row.expected);
    }

    // One explanation is changed step by step, so each check depends on the risk and code set
    // before it. A dangerous force push has its own note, while dangerous tests get the general
    // one.
    kit::ApprovalExplanation explanation;
    explanation.risk = kit::ApprovalExplanation::Risk::danger;
    explanation.code = kit::ApprovalExplanation::Code::gitForcePush;
    EXPECT_EQ(watchBuilder::riskNote(explanation), WatchWire::wire(WatchWireText::riskOverwritesRemote));
    explanation.code = kit::ApprovalExplanation::Code::runTests;
    EXPECT_EQ(watchBuilder::riskNote(explanation), WatchWire::wire(WatchWireText::riskConfirmFirst));
    explanation.risk = kit::ApprovalExplanation::Risk::caution;
    explanation.code = kit::ApprovalExplanation::Code::gitPush;
    EXPECT_EQ(watchBuilder::riskNote(explanation), WatchWire::wire(WatchWireText::riskPush));
    // The code is still `gitPush`, which had a note under caution: a normal risk gives none.
    explanation.risk = kit::ApprovalExplanation::Risk::normal;
    EXPECT_FALSE(watchBuilder::riskNote(explanation));
}

TEST(WatchSnapshotBuilderTest, CardsRowsAndFilters) {
    kit::SyncSnapshot sync;
    sync.machines = {watchBuilderMachine("m1")};
    // `asking` has a question and an approval waiting, but the expected cards hold only its
    // approval: no separate question card is added.
    auto asking = watchBuilderSession("asking", 1000);
    asking.pendingQuestionCount = 1;
    asking.pendingApprovalCount = 1;
    auto questioner = watchBuilderSession("questioner", 2000);
    questioner.pendingQuestionCount = 1;
    auto other = watchBuilderSession("other", 3000);
    other.pendingQuestionCount = 2;
    auto inactive = watchBuilderSession("inactive", 4000, false);
    // `done` and `olderDone` both finished within the half hour, yet only the newer gets a
    // finished card; `tooOld` is one second past it.
    auto done = watchBuilderSession("done", 100'000);
    done.lastAgentText = "All tests pass.";
    auto olderDone = watchBuilderSession("olderDone", 1'700'000);
    olderDone.lastAgentText = "Finished.";
    auto tooOld = watchBuilderSession("tooOld", 1'801'000);
    tooOld.lastAgentText = "Old.";
    auto child = watchBuilderSession("child", 10);
    child.parentSessionId = "asking";
    // An empty parent id counts as no parent, so this one stays a session of its own, unlike
    // `child`; the last voice check below relies on that.
    auto emptyParent = watchBuilderSession("emptyParent", 10, false);
    emptyParent.parentSessionId = "";
    // A working session counts as running at 29 minutes without a change and as possibly stuck at
    // exactly 30, so the limit itself is already too long.
    auto running = watchBuilderSession("running", 29 * 60 * 1000, true, true);
    auto stuck = watchBuilderSession("stuck", 30 * 60 * 1000, true, true);
    sync.sessions = {asking, questioner, other,       inactive, done, olderDone,
                     tooOld, child,      emptyParent, running,  stuck};
    // Only the first of these may become a card: the second is set to approved below, and the
    // third belongs to an inactive session. The closed one must not keep `questioner` from getting
    // its question card.
    sync.approvals = {watchBuilderApproval("bash", "asking", "Bash", R"({"command":"ls"})"),
                      watchBuilderApproval("closed", "questioner", "Bash", std::nullopt),
                      watchBuilderApproval("sleeping", "inactive", "Bash", std::nullopt)};
    sync.approvals[1].status = kit::ApprovalSummaryStatus::approved;

    const auto snapshot = watchBuild(sync);
    std::vector<std::string> cards;
    for (const auto& card : snapshot.approvals)
        cards.push_back(card.sessionId + "/" + card.approvalId);
    // Cards newest first (questions carry their session's time), the finished card last.
    EXPECT_EQ(cards, (std::vector<std::string>{"questioner/question", "other/question", "asking/bash",
                                               "done/finished"}));
    EXPECT_EQ(snapshot.approvals[0].kind, watch::WatchItemKind::question);
    EXPECT_EQ(snapshot.approvals[0].title, WatchWire::wire(WatchWireText::askedYou));
    EXPECT_EQ(snapshot.approvals[2].kind, watch::WatchItemKind::approval);
    EXPECT_EQ(snapshot.approvals[2].project, "project");
    EXPECT_EQ(snapshot.approvals[2].computerName, "Studio");

    // Rows: running first, then active, then newest; the child never appears (the watch keeps six).
    ASSERT_FALSE(snapshot.sessions.empty());
    EXPECT_EQ(snapshot.sessions[0].id, "running");
    EXPECT_EQ(snapshot.sessions[0].isRunning, true);
    // Rows are made one by one here because the snapshot keeps six and drops `stuck` and
    // `inactive`, which are checked too. `machines` holds pointers, so `machine` has to outlive
    // it.
    std::map<std::string, watch::WatchSessionItem> rows;
    const kit::MachineSummary machine = sync.machines[0];
    const watchBuilder::Machines machines{{"m1", &machine}};
    for (const auto& session : sync.sessions)
        rows.emplace(session.id, watchBuilder::sessionItem(session, machines, {}, watchBuilderNowMs));
    EXPECT_EQ(rows.at("stuck").status, domain::ConversationStatus::possiblyStuck);
    EXPECT_EQ(rows.at("stuck").isRunning, false);
    EXPECT_EQ(rows.at("done").lastMessage, "All tests pass.");
    EXPECT_EQ(rows.at("done").computerOnline, true);
    EXPECT_EQ(rows.at("inactive").isLive, false);
    for (const auto& row : snapshot.sessions)
        EXPECT_NE(row.id, "child");

    kit::SyncSnapshot filtered = sync;
    // An empty set of computers keeps none, whereas leaving the set out, as `watchBuild` does,
    // filters nothing.
    const auto none = watchBuilder::build(
        filtered, "acct", {"emptyParent"}, {}, {}, watch::WatchVoicePreference::recent(), std::nullopt,
        watchBuilderNow, std::nullopt, std::nullopt, std::set<std::string>{});
    EXPECT_TRUE(none.computers.empty());
    EXPECT_TRUE(none.sessions.empty()); // every session has a computer, and none is kept

    const auto pinned = watchBuild(sync, watch::WatchVoicePreference::project("m1", "p1"));
    ASSERT_TRUE(pinned.voiceTarget);
    EXPECT_EQ(pinned.voiceTarget->kind, watch::WatchVoiceTarget::Kind::newTask);
    EXPECT_EQ(pinned.voiceTarget->projectName, "Pinned");

    // The voice target is chosen from every row, not only the six the watch record keeps.
    ASSERT_EQ(snapshot.sessions.size(), watch::WatchSnapshot::maxSessions);
    // Sorted, the rows are `running`, `asking`, `questioner`, `other`, `done` and `olderDone`,
    // then `stuck` and `tooOld`: the eighth row, outside the watch's six, is still a valid target.
    const auto late = watchBuild(sync, watch::WatchVoicePreference::pinned("tooOld"));
    EXPECT_EQ(late.voiceTarget->sessionId, "tooOld");
    EXPECT_EQ(late.sessions, snapshot.sessions);
    // Every session but one is read only, so the target has to be found past all of them, even
    // though the one left is inactive.
    const auto onlyLast = watchBuild(sync, watch::WatchVoicePreference::recent(),
                                     [](const SessionSummary& s) -> std::optional<std::string> {
                                         if (s.id == "emptyParent")
                                             return std::nullopt;
                                         return std::string("read only");
                                     });
    EXPECT_EQ(onlyLast.voiceTarget->sessionId, "emptyParent");

    // No default is never gone. One is gone when its id is in the given set, when it is a child
    // session, or when the sync has no such session.
    EXPECT_FALSE(watchBuilder::watchDefaultIsGone(sync, {}, std::nullopt));
    EXPECT_FALSE(watchBuilder::watchDefaultIsGone(sync, {}, std::string("done")));
    EXPECT_TRUE(watchBuilder::watchDefaultIsGone(sync, {"done"}, std::string("done")));
    EXPECT_TRUE(watchBuilder::watchDefaultIsGone(sync, {}, std::string("child")));
    EXPECT_TRUE(watchBuilder::watchDefaultIsGone(kit::SyncSnapshot{}, {}, std::string("x")));
}

TEST(WatchSnapshotBuilderTest, NoCredentialOfACommandReachesTheWrist) {
    kit::SyncSnapshot sync;
    sync.machines = {watchBuilderMachine("m1")};
    auto session = watchBuilderSession("s1", 1000);
    session.pendingApprovalCount = 2;
    sync.sessions = {session};
    const std::string token = "sk_live1234567890abcdef";
    // The token enters by three ways: a raw command with its summary, the question text, and below
    // a ready-made summary, whose action becomes the title.
    sync.approvals = {
        watchBuilderApproval("curl", "s1", "Bash",
                             R"({"command":"curl -H 'Authorization: Bearer )" + token + R"(' https://x"})",
                             "curl -H 'Authorization: Bearer " + token + "'"),
        watchBuilderApproval("rendered", "s1", "Bash", R"({"command":"make"})"),
        watchBuilderApproval("ask", "s1", "AskUserQuestion",
                             R"({"questions":[{"question":"Paste )" + token +
                                 R"(?","options":[{"label":"ok"}]}]})")};
    kit::AgentApprovalSummary summary;
    summary.action = "Run deploy with token=" + token;
    sync.approvals[1].summary = summary;
    const auto snapshot = watchBuild(sync);
    ASSERT_EQ(snapshot.approvals.size(), 3u);
    ASSERT_TRUE(snapshot.approval("s1:rendered"));
    EXPECT_EQ(snapshot.approval("s1:rendered")->title, "Run deploy with token=[REDACTED]");
    // Searching the encoded bytes also covers fields that no check above names.
    const auto bytes = watch::WatchCodec::encode(snapshot);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find(token), std::string::npos);
    EXPECT_EQ(watch::WatchCodec::decodeSnapshot(bytes), snapshot);
}

TEST(WatchSnapshotBuilderTest, ReplySource) {
    using Item = kit::ChatItem;
    const std::vector<Item> items = {Item(Item::UserText{"u1", " first question ", {}, {}, {}}),
                                     Item(Item::AgentText{"a1", "  the answer  ", false}),
                                     Item(Item::AgentText{"a2", "thinking...", true}),
                                     Item(Item::UserText{"u2", "second", {}, {}, {}}),
                                     Item(Item::AgentText{"a3", "partial", false})};
    const auto idle = WatchReplySource::content("s", items, false);
    EXPECT_EQ(idle.reply, "partial");
    EXPECT_EQ(idle.userMessage, "second");
    // While the session runs, the last turn is unfinished, so the pair comes from the turn before:
    // `partial` is passed over, then the flagged `thinking...`, and `the answer` is trimmed.
    const auto running = WatchReplySource::content("s", items, true);
    EXPECT_EQ(running.reply, "the answer");
    EXPECT_EQ(running.userMessage, "first question");
    // With no earlier turn there is nothing finished to show, so the reply is empty and not the
    // partial text.
    EXPECT_EQ(WatchReplySource::content("s", {Item(Item::AgentText{"a", "x", false})}, true).reply, "");
    // 9,000 bytes exceed the limit of 8,192, so the text is cut and flagged.
    const auto longReply =
        WatchReplySource::content("s", {Item(Item::AgentText{"a", std::string(9000, 'z'), false})}, false);
    EXPECT_TRUE(longReply.truncated);
    EXPECT_LE(longReply.reply.size(), 8192u);
    EXPECT_FALSE(longReply.userMessage);
}

} // namespace
} // namespace zentrova::widgets
