// The session list and approval inbox rebuilt from the engine's state: which sessions are listed and
// in what order, titles and unreadable sessions, approvals of running and ended sessions, the fields
// taken from metadata, the thinking window and its expiry timer, the first user text, last agent
// reply and last message time of a session, and a live message's rebuild of only what it touched.

#include "kit/tests/SyncEngineDecodeFixtures.hpp"
#include "kit/tests/SyncEngineLiveGate.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zentrova::kit::sync_engine_testing {
namespace {

Session summariesRecord(const std::string& id, std::int64_t updatedAt, bool active = true) {
    Session record;
    record.id = id;
    record.seq = 1;
    record.createdAt = 1;
    record.updatedAt = updatedAt;
    record.active = active;
    record.activeAt = updatedAt;
    return record;
}

TimelineMessage summariesRow(const std::string& id, std::int64_t seq, TimelineRole role, std::string text) {
    TimelineMessage row;
    row.id = id;
    row.seq = seq;
    row.createdAt = seq == TimelineMessage::outboxSeq ? 5000 : 1000 + seq;
    row.role = role;
    row.text = std::move(text);
    return row;
}

TimelineMessage summariesPlaceholder(const std::string& id, std::int64_t seq) {
    auto row = summariesRow(id, seq, TimelineRole::undecryptable, "无法解密");
    row.isEncryptedPlaceholder = true;
    return row;
}

TimelineMessage summariesQueued(const std::string& localId) {
    auto row = summariesRow(localId, TimelineMessage::outboxSeq, TimelineRole::user, "queued");
    row.localId = localId;
    row.deliveryState = MessageDeliveryState::queued;
    return row;
}

const SessionSummary* summariesFind(const SyncCoordinator& engine, const std::string& id) {
    for (const auto& summary : SyncCoordinatorTestPeer::snapshot(engine).sessions)
        if (summary.id == id)
            return &summary;
    return nullptr;
}

std::vector<std::string> summariesIDs(const SyncCoordinator& engine) {
    std::vector<std::string> ids;
    for (const auto& summary : SyncCoordinatorTestPeer::snapshot(engine).sessions)
        ids.push_back(summary.id);
    return ids;
}

AgentState summariesPendingRequest(const std::string& key) {
    AgentState state;
    AgentPermissionRequest request;
    request.tool = "Bash";
    request.createdAt = 50;
    state.requests = std::map<std::string, AgentPermissionRequest>{{key, request}};
    return state;
}

class SyncEngineSummariesTest : public ::testing::Test {
protected:
    SyncEngineSummariesTest() { harness.make(); }
    ~SyncEngineSummariesTest() override {
        // A delayed publication or records save ends before the engine goes.
        harness.advance(std::chrono::seconds(2));
    }
    SyncEngineHarness harness;
};

TEST_F(SyncEngineSummariesTest, ListsParentsBeforeChildrenAndOrdersByApprovalsThenUpdates) {
    harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::sessionRecords(engine) = {{"old", summariesRecord("old", 10)},
                                                           {"new", summariesRecord("new", 20)},
                                                           {"asks", summariesRecord("asks", 5)},
                                                           {"parent", summariesRecord("parent", 1)},
                                                           {"child", summariesRecord("child", 30)}};
        SessionMetadata child;
        child.parentSessionId = "parent";
        SyncCoordinatorTestPeer::sessionMetadata(engine)["child"] = child;
        SessionMetadata self;
        self.parentSessionId = "asks";
        SyncCoordinatorTestPeer::sessionMetadata(engine)["asks"] = self;
        SyncCoordinatorTestPeer::agentStates(engine)["asks"] = summariesPendingRequest("r1");
        engine.rebuildApprovalsAndSessions();
        EXPECT_EQ(summariesIDs(engine), (std::vector<std::string>{"asks", "new", "old", "parent"}))
            << "a session naming itself as parent is listed";

        SyncCoordinatorTestPeer::sessionRecords(engine).erase("parent");
        engine.rebuildApprovalsAndSessions();
        EXPECT_EQ(summariesIDs(engine), (std::vector<std::string>{"asks", "child", "new", "old"}))
            << "a child is listed once its parent is gone";
    });
}

TEST_F(SyncEngineSummariesTest, TitlesAndUnreadableSessions) {
    harness.onEngine([](SyncCoordinator& engine) {
        SessionMetadata named;
        named.name = "  Fix the build ";
        named.summary = SessionMetadata::SessionSummary{"Summary text", std::nullopt};
        SessionMetadata summarised;
        summarised.summary = SessionMetadata::SessionSummary{"Summary text", std::nullopt};
        SyncCoordinatorTestPeer::sessionMetadata(engine) = {
            {"named", named}, {"summarised", summarised}, {"bare", SessionMetadata()}};
        SyncCoordinatorTestPeer::openTimelines(engine)["placeholders"] = {
            summariesPlaceholder("p1", 1), summariesPlaceholder("p2", 2), summariesQueued("l1")};
        SyncCoordinatorTestPeer::openTimelines(engine)["queued"] = {summariesQueued("l2")};
        SyncCoordinatorTestPeer::openTimelines(engine)["mixed"] = {
            summariesPlaceholder("m1", 1), summariesRow("m2", 2, TimelineRole::agent, "hello")};
        SyncCoordinatorTestPeer::unreadableKeys(engine)["keyless"] = SessionUnreadableReason::oldPairing;
        for (const char* id :
             {"named", "summarised", "bare", "none", "placeholders", "queued", "mixed", "keyless"})
            SyncCoordinatorTestPeer::sessionRecords(engine)[id] = summariesRecord(id, 1);
        engine.rebuildApprovalsAndSessions();

        struct Case {
            const char* id;
            const char* title;
            bool unavailable;
            std::optional<SessionUnreadableReason> reason;
        } cases[] = {
            {"named", "  Fix the build ", false, std::nullopt},
            {"summarised", "Summary text", false, std::nullopt},
            {"bare", "新会话", false, std::nullopt},
            {"none", "新会话", false, std::nullopt},
            {"placeholders", "无法解密的会话", true, std::nullopt},
            {"queued", "新会话", false, std::nullopt},
            {"mixed", "新会话", false, std::nullopt},
            {"keyless", "无法解密的会话", true, SessionUnreadableReason::oldPairing},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(k.id);
            const auto* summary = summariesFind(engine, k.id);
            ASSERT_NE(summary, nullptr);
            EXPECT_EQ(summary->title, k.title);
            EXPECT_EQ(summary->encryptionUnavailable, std::optional<bool>(k.unavailable));
            EXPECT_EQ(summary->encryptionUnavailableReason, k.reason);
        }
    });
}

TEST_F(SyncEngineSummariesTest, ApprovalsOfEndedSessionsExpireAndClosedOnesKeepTheirStatus) {
    harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::sessionRecords(engine) = {{"running", summariesRecord("running", 2, true)},
                                                           {"ended", summariesRecord("ended", 1, false)}};
        SyncCoordinatorTestPeer::agentStates(engine)["running"] = summariesPendingRequest("live");
        auto ended = summariesPendingRequest("stale");
        std::map<std::string, CompletedAgentPermissionRequest> completed;
        for (auto [key, status] :
             std::vector<std::pair<std::string, std::optional<std::string>>>{{"c-approved", "approved"},
                                                                             {"c-denied", "denied"},
                                                                             {"c-canceled", "canceled"},
                                                                             {"c-odd", "timeout"},
                                                                             {"c-none", std::nullopt}}) {
            CompletedAgentPermissionRequest request;
            request.status = status;
            request.createdAt = 10;
            request.allowedTools = std::vector<std::string>{"Read"};
            completed[key] = request;
        }
        ended.completedRequests = completed;
        SyncCoordinatorTestPeer::agentStates(engine)["ended"] = ended;
        // Activity overrides the record: "ended" is active by its record in the second pass only.
        engine.rebuildApprovalsAndSessions();

        std::map<std::string, const ApprovalSummary*> byID;
        for (const auto& approval : SyncCoordinatorTestPeer::snapshot(engine).approvals)
            byID[approval.id] = &approval;
        ASSERT_EQ(byID.size(), 7u);
        EXPECT_EQ(byID["live"]->status, ApprovalSummaryStatus::pending);
        EXPECT_FALSE(byID["live"]->reason);
        EXPECT_EQ(byID["stale"]->status, ApprovalSummaryStatus::expired);
        EXPECT_EQ(byID["stale"]->reason, "会话已结束");
        EXPECT_EQ(byID["c-approved"]->status, ApprovalSummaryStatus::approved);
        EXPECT_EQ(byID["c-denied"]->status, ApprovalSummaryStatus::denied);
        EXPECT_EQ(byID["c-canceled"]->status, ApprovalSummaryStatus::canceled);
        EXPECT_EQ(byID["c-odd"]->status, ApprovalSummaryStatus::expired);
        EXPECT_EQ(byID["c-none"]->status, ApprovalSummaryStatus::expired);
        EXPECT_EQ(byID["c-none"]->allowTools, (std::optional<std::vector<std::string>>{{"Read"}}));
        EXPECT_EQ(byID["c-none"]->tool, "unknown");
        EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(engine).approvals.front().createdAt, 50)
            << "newest first";
        EXPECT_EQ(summariesFind(engine, "running")->pendingApprovalCount, 1);
        EXPECT_EQ(summariesFind(engine, "ended")->pendingApprovalCount, 0);

        SyncCoordinatorTestPeer::activities(engine)["ended"] =
            SessionActivity{true, 5, false, SyncCoordinatorTestPeer::clock(engine).now()};
        engine.rebuildApprovalsAndSessions();
        EXPECT_EQ(summariesFind(engine, "ended")->pendingApprovalCount, 1) << "the activity says it runs";
    });
}

TEST_F(SyncEngineSummariesTest, FieldsFromMetadataRecordsAndSequences) {
    harness.onEngine([](SyncCoordinator& engine) {
        SessionMetadata metadata;
        metadata.flavor = "Claude";
        metadata.background = SessionMetadata::Background{};
        metadata.slashCommands = std::vector<std::string>{"/a"};
        metadata.skills = std::vector<std::string>{"skill"};
        metadata.replyPreview = SessionMetadata::ReplyPreview{7, "preview", 900};
        metadata.firstPromptTitle = "first prompt";
        SyncCoordinatorTestPeer::sessionMetadata(engine) = {{"s", metadata}, {"locked", metadata}};
        SyncCoordinatorTestPeer::sessionRecords(engine) = {{"s", summariesRecord("s", 1)},
                                                           {"locked", summariesRecord("locked", 1)},
                                                           {"bare", summariesRecord("bare", 1)}};
        SyncCoordinatorTestPeer::sessionRecords(engine)["s"].seq = 4;
        SyncCoordinatorTestPeer::lastSequence(engine)["s"] = 9;
        SyncCoordinatorTestPeer::unreadableKeys(engine)["locked"] = SessionUnreadableReason::needsUpdate;
        SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).insert("s");
        engine.rebuildApprovalsAndSessions();

        const auto* s = summariesFind(engine, "s");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->agent, SyncAgent::claude);
        EXPECT_EQ(s->agentFlavor, "claude");
        EXPECT_EQ(s->backgroundReason, "background");
        EXPECT_EQ(s->slashCommands, (std::optional<std::vector<std::string>>{{"/a", "skill"}}));
        EXPECT_EQ(s->messageSeq, 9);
        EXPECT_EQ(s->lastReplySeq, 7);
        EXPECT_EQ(s->lastAgentText, "preview");
        EXPECT_EQ(s->lastMessageAt, 900);
        EXPECT_EQ(s->firstUserText, "first prompt");
        EXPECT_EQ(s->goneOnServer, true);

        const auto* locked = summariesFind(engine, "locked");
        EXPECT_FALSE(locked->lastReplySeq);
        EXPECT_FALSE(locked->lastAgentText);
        EXPECT_FALSE(locked->lastMessageAt);

        const auto* bare = summariesFind(engine, "bare");
        EXPECT_EQ(bare->slashCommands, (std::optional<std::vector<std::string>>{std::vector<std::string>{}}));
        EXPECT_FALSE(bare->backgroundReason);
        EXPECT_FALSE(bare->goneOnServer);
        EXPECT_EQ(bare->agent, SyncAgent::unknown);
        EXPECT_EQ(bare->messageSeq, 1);
    });
}

TEST_F(SyncEngineSummariesTest, OnlyRealListChangesAskForARecordsSave) {
    harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::sessionRecords(engine) = {{"s", summariesRecord("s", 1)}};
        engine.rebuildApprovalsAndSessions();
        EXPECT_TRUE(SyncCoordinatorTestPeer::listCheckpointNeeded(engine));
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionRecordsPersistTask(engine));
        engine.persistSessionRecordsNow(false);
        EXPECT_FALSE(SyncCoordinatorTestPeer::listCheckpointNeeded(engine));

        SyncCoordinatorTestPeer::activities(engine)["s"] =
            SessionActivity{true, 99, true, SyncCoordinatorTestPeer::clock(engine).now()};
        engine.rebuildApprovalsAndSessions();
        EXPECT_FALSE(SyncCoordinatorTestPeer::listCheckpointNeeded(engine)) << "thinking is not a list fact";

        SessionMetadata renamed;
        renamed.name = "renamed";
        SyncCoordinatorTestPeer::sessionMetadata(engine)["s"] = renamed;
        engine.rebuildApprovalsAndSessions();
        EXPECT_TRUE(SyncCoordinatorTestPeer::listCheckpointNeeded(engine));
    });
}

TEST_F(SyncEngineSummariesTest, ThinkingEndsWhenTheExpiryFindsTheActivityOldAndRestartsOnNewActivity) {
    auto thinking = [&] {
        bool value = false;
        harness.onEngine([&](SyncCoordinator& engine) { value = summariesFind(engine, "s")->isThinking; });
        return value;
    };
    harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::sessionRecords(engine) = {{"s", summariesRecord("s", 1)}};
        SyncCoordinatorTestPeer::activities(engine)["s"] =
            SessionActivity{true, 1, true, SyncCoordinatorTestPeer::clock(engine).now()};
        engine.scheduleThinkingExpiry("s");
        engine.rebuildApprovalsAndSessions();
    });
    EXPECT_TRUE(thinking());
    harness.advance(std::chrono::milliseconds(14'900));
    harness.onEngine([](SyncCoordinator& engine) {
        engine.rebuildApprovalsAndSessions();
        EXPECT_TRUE(engine.isTurnRunning("s"));
    });
    EXPECT_TRUE(thinking()) << "14.9 s old";
    harness.advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(thinking()) << "the expiry at 15.5 s rebuilt the list";
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::thinkingExpiryTasks(engine).contains("s"));
        EXPECT_FALSE(engine.isTurnRunning("s"));

        // A new report after 10 s restarts the timer: the first one must not fire at its 15.5 s.
        SyncCoordinatorTestPeer::activities(engine)["s"] =
            SessionActivity{true, 1, true, SyncCoordinatorTestPeer::clock(engine).now()};
        engine.scheduleThinkingExpiry("s");
    });
    harness.advance(std::chrono::seconds(10));
    harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::activities(engine)["s"].receivedAt =
            SyncCoordinatorTestPeer::clock(engine).now();
        engine.scheduleThinkingExpiry("s");
        engine.rebuildApprovalsAndSessions();
    });
    harness.advance(std::chrono::milliseconds(5'600));
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::thinkingExpiryTasks(engine).contains("s"))
            << "the first timer was cancelled";
    });
    EXPECT_TRUE(thinking());
    harness.advance(std::chrono::seconds(10));
    EXPECT_FALSE(thinking());
}

// A rebuild keeps the summaries whose inputs are unchanged. After each change the kept list must be
// the list a rebuild from nothing gives, and the change must show in it.
TEST_F(SyncEngineSummariesTest, KeptSummariesFollowEachChangeOfTheirInputs) {
    struct Case {
        const char* name;
        std::function<void(SyncCoordinator&)> change;
        std::function<bool(const SyncCoordinator&)> shows;
    };
    const std::vector<Case> cases = {
        Case{"renamed",
             [](SyncCoordinator& e) { SyncCoordinatorTestPeer::sessionMetadata(e)["b"].name = "Renamed"; },
             [](const SyncCoordinator& e) { return summariesFind(e, "b")->title == "Renamed"; }},
        Case{"removed", [](SyncCoordinator& e) { SyncCoordinatorTestPeer::sessionRecords(e).erase("b"); },
             [](const SyncCoordinator& e) { return summariesFind(e, "b") == nullptr; }},
        Case{"updated to the top",
             [](SyncCoordinator& e) {
                 SyncCoordinatorTestPeer::sessionRecords(e)["a"].updatedAt = 99;
                 SyncCoordinatorTestPeer::sessionRecords(e)["a"].seq = 7;
             },
             [](const SyncCoordinator& e) {
                 return SyncCoordinatorTestPeer::snapshot(e).sessions.front().id == "a" &&
                        SyncCoordinatorTestPeer::snapshot(e).sessions.front().messageSeq == 7;
             }},
        Case{"an approval asked",
             [](SyncCoordinator& e) {
                 SyncCoordinatorTestPeer::agentStates(e)["c"] = summariesPendingRequest("r2");
             },
             [](const SyncCoordinator& e) {
                 return SyncCoordinatorTestPeer::snapshot(e).sessions[1].id == "c" &&
                        summariesFind(e, "c")->pendingApprovalCount == 1;
             }},
        Case{"the approving session ended",
             [](SyncCoordinator& e) { SyncCoordinatorTestPeer::sessionRecords(e)["a"].active = false; },
             [](const SyncCoordinator& e) {
                 return summariesFind(e, "a")->pendingApprovalCount == 0 &&
                        SyncCoordinatorTestPeer::snapshot(e).approvals.front().status ==
                            ApprovalSummaryStatus::expired;
             }},
        Case{"thinking expired", [this](SyncCoordinator&) { harness.clock.advance(std::chrono::seconds(2)); },
             [](const SyncCoordinator& e) { return !summariesFind(e, "c")->isThinking; }},
        Case{"its computer came online",
             [](SyncCoordinator& e) { SyncCoordinatorTestPeer::machineRecords(e)["m1"].active = true; },
             [](const SyncCoordinator& e) {
                 return summariesFind(e, "b")->resumeUnavailableReason !=
                        ResumeUnavailableReason::machineOffline;
             }},
        Case{"its key unreadable",
             [](SyncCoordinator& e) {
                 SyncCoordinatorTestPeer::unreadableKeys(e)["a"] = SessionUnreadableReason::oldPairing;
             },
             [](const SyncCoordinator& e) { return summariesFind(e, "a")->encryptionUnavailable == true; }},
        Case{"a live reply",
             [](SyncCoordinator& e) {
                 SyncCoordinatorTestPeer::liveAgentTexts(e)["b"] = {20, "live reply", 3000};
             },
             [](const SyncCoordinator& e) { return summariesFind(e, "b")->lastAgentText == "live reply"; }},
        Case{"its timeline closed after a reply",
             [](SyncCoordinator& e) {
                 SyncCoordinatorTestPeer::openTimelines(e)["a"] = {
                     summariesRow("m1", 1, TimelineRole::agent, "opened reply")};
                 e.rebuildApprovalsAndSessions();
                 SyncCoordinatorTestPeer::openTimelines(e).erase("a");
                 SyncCoordinatorTestPeer::sessionMetadata(e)["a"].name = "Closed";
             },
             [](const SyncCoordinator& e) { return summariesFind(e, "a")->title == "Closed"; }},
    };
    for (const auto& test : cases)
        harness.onEngine([&test](SyncCoordinator& engine) {
            const auto now = SyncCoordinatorTestPeer::clock(engine).now();
            SyncCoordinatorTestPeer::sessionRecords(engine) = {{"a", summariesRecord("a", 30)},
                                                               {"b", summariesRecord("b", 20, false)},
                                                               {"c", summariesRecord("c", 10)}};
            SyncCoordinatorTestPeer::sessionMetadata(engine).clear();
            SyncCoordinatorTestPeer::agentStates(engine).clear();
            SyncCoordinatorTestPeer::activities(engine).clear();
            SyncCoordinatorTestPeer::machineRecords(engine).clear();
            SyncCoordinatorTestPeer::machineRecords(engine)["m1"].id = "m1";
            SyncCoordinatorTestPeer::unreadableKeys(engine).clear();
            SyncCoordinatorTestPeer::liveAgentTexts(engine).clear();
            SyncCoordinatorTestPeer::openTimelines(engine).clear();
            SessionMetadata b;
            b.name = "B";
            b.machineId = "m1";
            b.claudeSessionId = "native-b";
            b.flavor = "claude";
            b.replyPreview = SessionMetadata::ReplyPreview{10, "preview", 2000};
            SyncCoordinatorTestPeer::sessionMetadata(engine)["b"] = b;
            SyncCoordinatorTestPeer::sessionMetadata(engine)["a"].name = "A";
            SyncCoordinatorTestPeer::agentStates(engine)["a"] = summariesPendingRequest("r1");
            SyncCoordinatorTestPeer::activities(engine)["c"] = SessionActivity{
                true, 10, true, now - SyncCoordinator::thinkingWindow + std::chrono::seconds(1)};
            SyncCoordinatorTestPeer::summaryReuse(engine).reset();
            engine.rebuildApprovalsAndSessions();
            engine.rebuildApprovalsAndSessions();

            test.change(engine);
            engine.rebuildApprovalsAndSessions();
            const auto kept = SyncCoordinatorTestPeer::snapshot(engine).sessions;
            const auto keptApprovals = SyncCoordinatorTestPeer::snapshot(engine).approvals;
            EXPECT_TRUE(test.shows(engine)) << test.name;
            SyncCoordinatorTestPeer::summaryReuse(engine).reset();
            engine.rebuildApprovalsAndSessions();
            EXPECT_EQ(kept, SyncCoordinatorTestPeer::snapshot(engine).sessions) << test.name;
            EXPECT_EQ(keptApprovals, SyncCoordinatorTestPeer::snapshot(engine).approvals) << test.name;
        });
}

// A live message from the realtime channel, an activity event and a thinking expiry rebuild only the
// summaries they can have changed. Whatever the change and whatever changed before it without a
// rebuild, the list, the approvals and the records-save mark must be what a rebuild of the whole list
// from nothing gives over the same state, and the rebuild must be the touched one wherever that can
// be exact.
TEST_F(SyncEngineSummariesTest, ALiveMessageRebuildsWhatItTouchedAsTheWholeRebuildWould) {
    const auto reply = [](const std::string& id, std::int64_t seq) {
        return decodeFixtureMessage(id, seq, R"({"role":"agent","content":{"text":"reply )" + id + R"("}})");
    };
    const std::string turnStarted =
        R"({"role":"agent","content":{"type":"codex","data":{"type":"task_started"}}})";
    struct Case {
        const char* name;
        std::function<void(SyncCoordinator&)> before;
        std::string session;
        /// A live message into `session`, else its activity event, else its thinking expiry.
        std::optional<SessionMessage> message;
        bool touched;
        std::vector<std::string> order;
        std::optional<RealtimeEvent::Activity> activity = std::nullopt;
    };
    const auto nothing = [](SyncCoordinator&) {};
    const std::vector<Case> cases = {
        {"the open session's next message", nothing, "d", reply("d4", 4), true, {"a", "d", "b", "c"}},
        {"a gap in the open session", nothing, "d", reply("d6", 6), true, {"a", "d", "b", "c"}},
        {"a reply to a closed session", nothing, "b", reply("b11", 11), true, {"a", "b", "c", "d"}},
        {"an older reply", nothing, "b", reply("b5", 5), true, {"a", "b", "c", "d"}},
        {"a turn starts",
         nothing,
         "c",
         decodeFixtureMessage("c2", 2, turnStarted),
         true,
         {"a", "c", "b", "d"}},
        {"a reply where an approval waits", nothing, "a", reply("a2", 2), true, {"a", "b", "c", "d"}},
        {"into a hidden child", nothing, "kid", reply("k2", 2), true, {"a", "b", "c", "d"}},
        {"an activity starts a turn",
         nothing,
         "b",
         std::nullopt,
         true,
         {"a", "b", "c", "d"},
         RealtimeEvent::Activity{"b", true, 7, true}},
        {"an activity ends the approving session",
         nothing,
         "a",
         std::nullopt,
         true,
         {"a", "b", "c", "d"},
         RealtimeEvent::Activity{"a", false, 30, false}},
        {"the expiry ends a turn",
         [this](SyncCoordinator&) { harness.clock.advance(std::chrono::seconds(2)); },
         "c",
         std::nullopt,
         true,
         {"a", "b", "c", "d"}},
        {"after another session's thinking ran out",
         [this](SyncCoordinator&) { harness.clock.advance(std::chrono::seconds(2)); },
         "b",
         reply("b11", 11),
         true,
         {"a", "b", "c", "d"}},
        {"after the open session closed",
         [](SyncCoordinator& e) {
             SyncCoordinatorTestPeer::openTimelines(e).erase("d");
             SyncCoordinatorTestPeer::rawTimelines(e).erase("d");
         },
         "b",
         reply("b11", 11),
         false,
         {"a", "b", "c", "d"}},
        {"after the open session closed and another opened",
         [](SyncCoordinator& e) {
             SyncCoordinatorTestPeer::openTimelines(e).erase("d");
             SyncCoordinatorTestPeer::rawTimelines(e).erase("d");
             SyncCoordinatorTestPeer::openTimelines(e)["b"] = {
                 summariesRow("b9", 9, TimelineRole::user, "asked"),
                 summariesRow("b10", 10, TimelineRole::agent, "answered")};
         },
         "c",
         reply("c2", 2),
         true,
         {"a", "c", "b", "d"}},
        {"after a computer came online unlisted",
         [](SyncCoordinator& e) { SyncCoordinatorTestPeer::machineRecords(e)["m1"].active = true; },
         "b",
         reply("b11", 11),
         false,
         {"a", "b", "c", "d"}},
        {"after a session arrived unlisted",
         [](SyncCoordinator& e) {
             SyncCoordinatorTestPeer::sessionRecords(e)["e"] = summariesRecord("e", 25);
         },
         "c",
         reply("c2", 2),
         false,
         {"a", "c", "e", "b", "d"}},
    };
    for (const auto& test : cases) {
        std::vector<SessionSummary> listBefore;
        std::uint64_t touchedBefore = 0;
        harness.onEngine([&](SyncCoordinator& engine) {
            const auto now = SyncCoordinatorTestPeer::clock(engine).now();
            const SessionCrypto crypto = decodeFixtureCrypto();
            SyncCoordinatorTestPeer::detailCacheGate(engine) = std::make_shared<SyncEngineLiveGate>();
            SyncCoordinatorTestPeer::sessionRecords(engine) = {{"a", summariesRecord("a", 30)},
                                                               {"b", summariesRecord("b", 20, false)},
                                                               {"c", summariesRecord("c", 10)},
                                                               {"d", summariesRecord("d", 5)},
                                                               {"kid", summariesRecord("kid", 40)}};
            SyncCoordinatorTestPeer::sessionRecords(engine)["b"].seq = 10;
            SyncCoordinatorTestPeer::sessionRecords(engine)["d"].seq = 3;
            SyncCoordinatorTestPeer::sessionMetadata(engine).clear();
            SyncCoordinatorTestPeer::agentStates(engine).clear();
            SyncCoordinatorTestPeer::activities(engine).clear();
            SyncCoordinatorTestPeer::liveAgentTexts(engine).clear();
            SyncCoordinatorTestPeer::openTimelines(engine).clear();
            SyncCoordinatorTestPeer::rawTimelines(engine).clear();
            SyncCoordinatorTestPeer::lastSequence(engine).clear();
            SyncCoordinatorTestPeer::machineRecords(engine).clear();
            SyncCoordinatorTestPeer::machineRecords(engine)["m1"].id = "m1";
            for (const auto& [id, record] : SyncCoordinatorTestPeer::sessionRecords(engine))
                SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign(id, crypto);
            SessionMetadata b;
            b.name = "B";
            b.machineId = "m1";
            b.flavor = "claude";
            b.replyPreview = SessionMetadata::ReplyPreview{10, "preview", 2000};
            SyncCoordinatorTestPeer::sessionMetadata(engine)["b"] = b;
            SyncCoordinatorTestPeer::sessionMetadata(engine)["a"].name = "A";
            SyncCoordinatorTestPeer::sessionMetadata(engine)["kid"].parentSessionId = "b";
            SyncCoordinatorTestPeer::agentStates(engine)["a"] = summariesPendingRequest("r1");
            // Closed requests made at the same time as the one "a" waits on, of a session a message to
            // "a" does not visit ("b") and of one every pass visits (the open "d"): the inbox keeps the
            // sessions' order for them.
            AgentState closed;
            CompletedAgentPermissionRequest done;
            done.tool = "Edit";
            done.createdAt = 50;
            done.status = "approved";
            closed.completedRequests = std::map<std::string, CompletedAgentPermissionRequest>{{"r9", done}};
            SyncCoordinatorTestPeer::agentStates(engine)["b"] = closed;
            SyncCoordinatorTestPeer::agentStates(engine)["d"] = closed;
            SyncCoordinatorTestPeer::activities(engine)["c"] = SessionActivity{
                true, 10, true, now - SyncCoordinator::thinkingWindow + std::chrono::seconds(1)};
            std::vector<SessionMessage> raw{reply("d1", 1), reply("d2", 2), reply("d3", 3)};
            auto merged = SyncCoordinator::mergeTimeline({}, {}, raw, crypto);
            SyncCoordinatorTestPeer::openTimelines(engine)["d"] = std::move(merged.timeline);
            SyncCoordinatorTestPeer::rawTimelines(engine)["d"] = std::move(merged.raw);
            SyncCoordinatorTestPeer::lastSequence(engine)["d"] = 3;
            SyncCoordinatorTestPeer::summaryReuse(engine).reset();
            engine.rebuildApprovalsAndSessions();

            test.before(engine);
            listBefore = SyncCoordinatorTestPeer::snapshot(engine).sessions;
            SyncCoordinatorTestPeer::listCheckpointNeeded(engine) = false;
            touchedBefore = SyncCoordinatorTestPeer::summaryRebuilds(engine).touched;
        });
        if (test.activity) {
            auto target = harness.engine;
            const RealtimeEvent event{*test.activity};
            harness.run([target, &event]() -> platform::Async<void> { co_await target->handle(event); });
        } else {
            harness.onEngine([&](SyncCoordinator& engine) {
                if (test.message)
                    engine.handleNewMessage(test.session, *test.message);
                else
                    engine.thinkingExpired(test.session);
            });
        }
        harness.onEngine([&](SyncCoordinator& engine) {
            EXPECT_EQ(SyncCoordinatorTestPeer::summaryRebuilds(engine).touched,
                      touchedBefore + (test.touched ? 1 : 0))
                << test.name;
            EXPECT_EQ(summariesIDs(engine), test.order) << test.name;
            const auto sessions = SyncCoordinatorTestPeer::snapshot(engine).sessions;
            const auto approvals = SyncCoordinatorTestPeer::snapshot(engine).approvals;
            const bool checkpoint = SyncCoordinatorTestPeer::listCheckpointNeeded(engine);

            SyncCoordinatorTestPeer::snapshot(engine).sessions = listBefore;
            SyncCoordinatorTestPeer::listCheckpointNeeded(engine) = false;
            SyncCoordinatorTestPeer::summaryReuse(engine).reset();
            engine.rebuildApprovalsAndSessions();
            EXPECT_EQ(sessions, SyncCoordinatorTestPeer::snapshot(engine).sessions) << test.name;
            EXPECT_EQ(approvals, SyncCoordinatorTestPeer::snapshot(engine).approvals) << test.name;
            EXPECT_EQ(checkpoint, SyncCoordinatorTestPeer::listCheckpointNeeded(engine)) << test.name;
        });
        // The message's commits and the catch-up of a gap run out before the next case.
        harness.advance(std::chrono::seconds(2));
    }
}

TEST_F(SyncEngineSummariesTest, FirstUserTextNeedsTheStartOfTheConversation) {
    harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::openTimelines(engine)["late"] = {
            summariesRow("u5", 5, TimelineRole::user, "later question")};
        EXPECT_FALSE(engine.firstUserText("late"));
        EXPECT_TRUE(SyncCoordinatorTestPeer::firstUserTextKnownMissing(engine).contains("late"));
        SyncCoordinatorTestPeer::openTimelines(engine)["late"].insert(
            SyncCoordinatorTestPeer::openTimelines(engine)["late"].begin(),
            summariesRow("u1", 1, TimelineRole::user, "first"));
        EXPECT_FALSE(engine.firstUserText("late"))
            << "not searched again until older history clears the mark";

        auto placeholder = summariesPlaceholder("p0", 0);
        placeholder.role = TimelineRole::user;
        SyncCoordinatorTestPeer::openTimelines(engine)["full"] = {
            placeholder, summariesRow("a1", 1, TimelineRole::agent, "hi"),
            summariesRow("u2", 2, TimelineRole::user, ""),
            summariesRow("u3", 3, TimelineRole::user, "the question")};
        EXPECT_EQ(engine.firstUserText("full"), "the question");
        EXPECT_EQ(SyncCoordinatorTestPeer::firstUserTexts(engine)["full"], "the question");

        EXPECT_FALSE(engine.firstUserText("closed"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::firstUserTextKnownMissing(engine).contains("closed"))
            << "nothing recorded without a timeline";
    });
}

TEST_F(SyncEngineSummariesTest, LastAgentTextFromTimelinePreviewOrLiveReply) {
    harness.onEngine([](SyncCoordinator& engine) {
        const std::string longReply = std::string(400, 'x') + std::string(600, 'y');
        auto end = summariesRow("end", 3, TimelineRole::session, "");
        end.isTurnEnd = true;
        SyncCoordinatorTestPeer::openTimelines(engine)["open"] = {
            summariesRow("u1", 1, TimelineRole::user, "go"),
            summariesRow("a2", 2, TimelineRole::agent, longReply), end};
        SyncCoordinatorTestPeer::lastSequence(engine)["open"] = 3;
        EXPECT_EQ(engine.lastAgentText("open"), std::string(600, 'y'));

        SessionMetadata preview;
        preview.replyPreview = SessionMetadata::ReplyPreview{12, "from the computer", std::nullopt};
        SyncCoordinatorTestPeer::sessionMetadata(engine)["open"] = preview;
        SyncCoordinatorTestPeer::lastSequence(engine)["open"] = 10;
        EXPECT_EQ(engine.lastAgentText("open"), "from the computer")
            << "the preview is newer than the timeline";
        SyncCoordinatorTestPeer::lastSequence(engine)["open"] = 12;
        EXPECT_EQ(engine.lastAgentText("open"), std::string(600, 'y'));

        struct Case {
            const char* what;
            std::optional<std::int64_t> previewSeq;
            std::optional<std::int64_t> liveSeq;
            std::optional<std::string> expected;
        } cases[] = {
            {"nothing", std::nullopt, std::nullopt, std::nullopt},
            {"live only", std::nullopt, 4, "live"},
            {"live newer", 3, 4, "live"},
            {"preview newer", 5, 4, "preview"},
            {"preview only", 5, std::nullopt, "preview"},
            {"preview of seq 0 only", 0, std::nullopt, std::nullopt},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(k.what);
            const std::string id = std::string("closed-") + k.what;
            if (k.previewSeq) {
                SessionMetadata metadata;
                metadata.replyPreview = SessionMetadata::ReplyPreview{*k.previewSeq, "preview", std::nullopt};
                SyncCoordinatorTestPeer::sessionMetadata(engine)[id] = metadata;
            }
            if (k.liveSeq)
                SyncCoordinatorTestPeer::liveAgentTexts(engine)[id] =
                    SyncCoordinator::LiveAgentText{*k.liveSeq, "live", 5};
            EXPECT_EQ(engine.lastAgentText(id), k.expected);
            SyncCoordinatorTestPeer::activities(engine)[id] =
                SessionActivity{true, 1, true, SyncCoordinatorTestPeer::clock(engine).now()};
            EXPECT_FALSE(engine.lastAgentText(id)) << "nothing while a turn runs";
        }
    });
}

TEST_F(SyncEngineSummariesTest, MessageTimeIsTheNewestShownMessageAfterTheKnownReply) {
    harness.onEngine([](SyncCoordinator& engine) {
        SessionMetadata metadata;
        metadata.replyPreview = SessionMetadata::ReplyPreview{4, "preview", 700};
        SyncCoordinatorTestPeer::sessionMetadata(engine)["s"] = metadata;
        auto blank = summariesRow("a6", 6, TimelineRole::agent, "");
        SyncCoordinatorTestPeer::openTimelines(engine)["s"] = {
            summariesRow("u3", 3, TimelineRole::user, "old"),
            summariesRow("u5", 5, TimelineRole::user, "asked"), blank, summariesPlaceholder("p7", 7),
            summariesQueued("l8")};
        EXPECT_EQ(engine.messageTime("s"), 1005) << "blank, placeholder and queued rows are passed over";

        SyncCoordinatorTestPeer::liveAgentTexts(engine)["s"] = SyncCoordinator::LiveAgentText{5, "live", 800};
        EXPECT_EQ(engine.messageTime("s"), 800) << "nothing in the timeline is newer than the live reply";

        SyncCoordinatorTestPeer::liveAgentTexts(engine)["s"] = SyncCoordinator::LiveAgentText{9, "live", 0};
        EXPECT_EQ(engine.messageTime("s"), 1005) << "a live reply without a time is not a base";
        EXPECT_FALSE(engine.messageTime("unknown"));
    });
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
