// The engine's schedule, prompt-queue and capability calls through the realtime client and the local
// relay, answered by the scripted computer side: what the computer opens, what each answer reads as,
// which answers fail, that nothing is sent without a key, and which call waits longer.

#include "kit/Capabilities/SyncCapabilityCalls.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/Tasks/Schedule.hpp"
#include "kit/Tasks/ScheduleDraft.hpp"
#include "kit/Tasks/SessionQueueSnapshot.hpp"
#include "kit/Tasks/TaskRPC.hpp"
#include "kit/Tasks/TaskRPCError.hpp"
#include "kit/tests/SyncEngineTasksRelay.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zentrova::kit::sync_engine_testing {
namespace {

using namespace std::chrono_literals;
using platform::Async;
using platform::Json;

// The agent, prompt and 9:30 rule equal those of `tasksDraft()`, so a create or update answered
// with this document reads like a computer that took the draft over. The list test also borrows
// its `rule` member alone, to build an element that has no `id`.
const Json tasksScheduleAnswer = Json::parse(R"({"id":"s1","kind":"agent","agent":"claude","prompt":"Tidy up",
    "rule":{"type":"daily","hour":9,"minute":30},"enabled":true,"createdAt":1,"updatedAt":2})");

// Gives every item the same `createdAt`, so position alone tells the items' order. An empty
// `items` still yields an empty array rather than a missing member. Callers then erase `sessionId`
// or add `dispatchedId` to get the special cases.
Json tasksQueue(const std::string& session, std::vector<std::pair<std::string, std::string>> items) {
    Json list = Json::array();
    for (auto& [id, text] : items)
        list.push_back(Json{{"id", id}, {"text", text}, {"createdAt", 5}});
    return Json{{"sessionId", session}, {"items", list}};
}

// Each call builds a new draft, so the argument given to the engine and the one behind the
// expected parameters are separate but equal objects.
ScheduleDraft tasksDraft() {
    ScheduleDraft draft;
    draft.agent = "claude";
    draft.prompt = "Tidy up";
    draft.rule.value = ScheduleRuleDaily{9, 30};
    return draft;
}

/// Runs `operation` and gives the error it ended with, as thrown.
std::exception_ptr tasksFailure(SyncEngineTasksRelay& relay, std::function<Async<void>()> operation) {
    // Stays null when the operation ends normally, which is how callers check for success. The
    // exception is caught inside the coroutine, so `relay.run` sees an ordinary finish and the
    // error can be examined afterwards.
    std::exception_ptr failure;
    relay.run([&]() -> Async<void> {
        try {
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    return failure;
}

// A null failure and an error of another type both give `nullopt`. Comparing the result with an
// expected `E` therefore fails when the call succeeded as well as when it threw something else.
template <typename E>
std::optional<E> tasksErrorOf(const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const E& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// Each step scripts an answer first, runs one engine call, and then reads the journal to see what
// the computer side decrypted. The order matters, because the computer can only answer a call from
// a script it already holds.
TEST(SyncEngineTasksIntegrationTest, ScheduleCallsTravelSealedAndTheirAnswersRead) {
    SyncEngineTasksRelay relay;
    // Declared after `relay`, so this copy is released before the relay's destructor runs. The
    // engine holds pointers into the relay's harness and must not outlive it.
    auto engine = relay.engine;
    const std::string machine = SyncEngineTasksRelay::machineId;

    // The list keeps the one readable schedule of three elements.
    relay.answer(machine, TaskRPC::scheduleList,
                 Json{{"schedules",
                       Json::array({tasksScheduleAnswer, 5, Json{{"rule", tasksScheduleAnswer["rule"]}}})}});
    std::vector<Schedule> listed;
    relay.run([&]() -> Async<void> { listed = co_await engine->scheduleList(machine); });
    // The number 5 is no object and the third element has a rule but no `id`. Both are dropped
    // without failing the call. The assertion stops the test here, before `listed[0]` could index
    // an empty vector.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "s1");
    EXPECT_EQ(listed[0].rule, (ScheduleRule{ScheduleRuleDaily{9, 30}}));
    EXPECT_EQ(relay.lastOpenedParams(), Json::object());

    // `method` is used twice: to script the answer before the call, and to check the name the
    // computer side opened after it.
    struct Case {
        const char* label;
        std::string_view method;
        std::function<Async<Schedule>()> call;
        Json params;
    };
    // The create and update rows take their expected parameters from the draft itself, so they
    // check that the engine sends these unchanged, not what they contain. The pause row spells its
    // document out, with `enabled` carrying the `false` passed in.
    const Case cases[] = {
        {"create", TaskRPC::scheduleCreate, [&] { return engine->scheduleCreate(machine, tasksDraft()); },
         tasksDraft().createParams()},
        {"update", TaskRPC::scheduleUpdate,
         [&] { return engine->scheduleUpdate(machine, "s1", tasksDraft()); },
         tasksDraft().updateParams("s1")},
        {"pause", TaskRPC::schedulePause, [&] { return engine->schedulePause(machine, "s1", false); },
         Json{{"enabled", false}, {"id", "s1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        relay.answer(machine, c.method, tasksScheduleAnswer);
        Schedule schedule;
        relay.run([&]() -> Async<void> { schedule = co_await c.call(); });
        EXPECT_EQ(schedule.id, "s1");
        EXPECT_EQ(schedule.agent, "claude");
        // The journal keeps growing through the test, so the newest call is the last entry; the
        // list call and the earlier rows stand before it.
        const auto calls = relay.openedCalls();
        EXPECT_EQ(calls.back()["method"], c.method);
        EXPECT_EQ(calls.back()["params"], c.params);
    }

    relay.answer(machine, TaskRPC::scheduleDelete, Json{{"ok", true}});
    relay.run([&]() -> Async<void> { co_await engine->scheduleDelete(machine, "s1"); });
    EXPECT_EQ(relay.lastOpenedParams(), (Json{{"id", "s1"}}));

    // No schedule call sets a deadline of its own.
    for (const auto& call : relay.transport->calls()) {
        // Covers all five calls made above: list, create, update, pause and delete. An empty
        // timeout leaves the realtime client's own deadline in force.
        EXPECT_EQ(call.target, machine);
        EXPECT_FALSE(call.timeout.has_value()) << call.method;
    }
}

TEST(SyncEngineTasksIntegrationTest,
     ARefusingComputerFailsEveryScheduleChangeAndAShapelessAnswerIsMalformed) {
    SyncEngineTasksRelay relay;
    auto engine = relay.engine;
    const std::string machine = SyncEngineTasksRelay::machineId;
    const Json refusal = Json{{"error", "schedule store is read-only"}};
    const auto refused = TaskRPCError::remote("schedule store is read-only");
    // One refusal is scripted for each method up front, matching the single call that each row of
    // the table below makes.
    for (auto method : {TaskRPC::scheduleCreate, TaskRPC::scheduleUpdate, TaskRPC::schedulePause,
                        TaskRPC::scheduleDelete, TaskRPC::scheduleList})
        relay.answer(machine, method, refusal);

    struct Case {
        const char* label;
        std::function<Async<void>()> call;
    };
    // Row positions matter: the checks after the loop pick create, pause, delete and list as
    // `cases[0]`, `[2]`, `[3]` and `[4]`. A row inserted or moved here must be followed by new
    // indices there.
    const Case cases[] = {
        {"create", [&]() -> Async<void> { (void)co_await engine->scheduleCreate(machine, tasksDraft()); }},
        {"update",
         [&]() -> Async<void> { (void)co_await engine->scheduleUpdate(machine, "s1", tasksDraft()); }},
        {"pause", [&]() -> Async<void> { (void)co_await engine->schedulePause(machine, "s1", true); }},
        // A delete the computer refused is not reported as done: the schedule is still there.
        {"delete", [&]() -> Async<void> { co_await engine->scheduleDelete(machine, "s1"); }},
        {"list", [&]() -> Async<void> { (void)co_await engine->scheduleList(machine); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The text in the computer's `error` member has to come back inside the thrown error,
        // since equality is checked against `remote` with that same text.
        EXPECT_EQ(tasksErrorOf<TaskRPCError>(tasksFailure(relay, c.call)), refused);
    }

    // A schedule wrapped in another member, or an answer that is no object, reads as malformed.
    relay.answer(machine, TaskRPC::scheduleCreate, Json{{"schedule", tasksScheduleAnswer}});
    EXPECT_EQ(tasksErrorOf<TaskRPCError>(tasksFailure(relay, cases[0].call)), TaskRPCError::malformed());
    relay.answer(machine, TaskRPC::schedulePause, Json::array());
    EXPECT_EQ(tasksErrorOf<TaskRPCError>(tasksFailure(relay, cases[2].call)), TaskRPCError::malformed());
    // A missing `schedules` member fails the whole list, unlike a bad element within `schedules`,
    // which the previous test shows being skipped.
    relay.answer(machine, TaskRPC::scheduleList, Json{{"items", Json::array()}});
    EXPECT_EQ(tasksErrorOf<TaskRPCError>(tasksFailure(relay, cases[4].call)), TaskRPCError::malformed());

    // Any delete answer without an "error" text means deleted, JSON object or not.
    for (const Json& done : {Json{{"error", nullptr}}, Json("deleted"), Json::array()}) {
        // The first document does have an `error` member, but it is null and not text, so it does
        // not count as a refusal. Success shows as a null exception pointer.
        relay.answer(machine, TaskRPC::scheduleDelete, done);
        EXPECT_FALSE(tasksFailure(relay, cases[3].call)) << done.dump();
    }
}

TEST(SyncEngineTasksIntegrationTest, QueueCallsReadTheSessionsQueueAndRefuseAnotherSessions) {
    SyncEngineTasksRelay relay;
    auto engine = relay.engine;
    const std::string session = SyncEngineTasksRelay::sessionId;
    using Snapshot = SessionQueueSnapshot;

    // `answer` is what the computer returns and `ids` the order in which its items must appear in
    // the snapshot. The refusal checks further down reuse `call` with other answers.
    struct Case {
        const char* label;
        std::string_view method;
        std::function<Async<Snapshot>()> call;
        Json params;
        Json answer;
        std::vector<std::string> ids;
    };
    Json added = tasksQueue(session, {{"q1", "first"}, {"q2", "fix the tests"}});
    // An add answer carries the new prompt in `item` besides the full queue. The snapshot must
    // still hold q1 and q2 once each, taken from `items`.
    added["item"] = Json{{"id", "q2"}, {"text", "fix the tests"}};
    Json dispatched = tasksQueue(session, {{"q2", "fix the tests"}});
    // Names the prompt that the send-now row asks for. The dispatched q1 is already gone from
    // `items`, so the expected queue is q2 alone.
    dispatched["dispatchedId"] = "q1";
    // An answer that leaves the session out is accepted, and the snapshot still has to name the
    // session that was asked. Only a different session is refused.
    Json withoutSession = tasksQueue(session, {{"q1", "first"}});
    withoutSession.erase("sessionId");
    const Case cases[] = {
        {"list",
         TaskRPC::queueList,
         [&] { return engine->queueList(session); },
         Json::object(),
         withoutSession,
         {"q1"}},
        {"add",
         TaskRPC::queueAdd,
         [&] { return engine->queueAdd(session, "fix the tests"); },
         Json{{"text", "fix the tests"}},
         added,
         {"q1", "q2"}},
        {"remove",
         TaskRPC::queueRemove,
         [&] { return engine->queueRemove(session, "q2"); },
         Json{{"id", "q2"}},
         tasksQueue(session, {{"q1", "first"}}),
         {"q1"}},
        {"reorder",
         TaskRPC::queueReorder,
         [&] {
             // The new order travels as the complete id list. The answer holds q2 before q1, and
             // the vector comparison below fails if the snapshot sorts them differently.
             return engine->queueReorder(session, {"q2", "q1"});
         },
         Json{{"ids", Json::array({"q2", "q1"})}},
         tasksQueue(session, {{"q2", "b"}, {"q1", "a"}}),
         {"q2", "q1"}},
        {"send now",
         TaskRPC::queueSendNow,
         [&] { return engine->queueSendNow(session, "q1"); },
         Json{{"id", "q1"}},
         dispatched,
         {"q2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        relay.answer(session, c.method, c.answer);
        Snapshot snapshot;
        relay.run([&]() -> Async<void> { snapshot = co_await c.call(); });
        EXPECT_EQ(snapshot.sessionId, session);
        std::vector<std::string> ids;
        for (const auto& item : snapshot.items)
            ids.push_back(item.id);
        EXPECT_EQ(ids, c.ids);
        const auto calls = relay.openedCalls();
        // Queue calls are addressed to the session, not the machine, so the session id appears as
        // the call's target and is absent from the expected parameters.
        EXPECT_EQ(calls.back()["id"], session);
        EXPECT_EQ(calls.back()["method"], c.method);
        EXPECT_EQ(calls.back()["params"], c.params);
    }

    // A queue that names another session is not this session's queue; nor is a dispatch of another
    // session or of another prompt.
    const auto other = tasksQueue("session-2", {{"q1", "first"}});
    // Has the right `dispatchedId` under the wrong session, so the session check alone must refuse
    // it. `otherPrompt` is the reverse: the right session, but q9 dispatched where q1 was asked
    // for.
    Json otherDispatch = tasksQueue("session-2", {});
    otherDispatch["dispatchedId"] = "q1";
    Json otherPrompt = tasksQueue(session, {});
    otherPrompt["dispatchedId"] = "q9";
    // Each number is a row of `cases`: 0 list, 1 add, 2 remove, 3 reorder, 4 send now. Send now
    // appears twice because it has two ways to mismatch. Changing the row order above changes
    // which call gets which answer.
    const std::pair<int, Json> refusals[] = {{0, other}, {1, other},         {2, other},
                                             {3, other}, {4, otherDispatch}, {4, otherPrompt}};
    for (const auto& [index, answer] : refusals) {
        const auto& c = cases[index];
        SCOPED_TRACE(std::string(c.label) + " " + answer.dump());
        relay.answer(session, c.method, answer);
        const auto failure = tasksFailure(relay, [&]() -> Async<void> { (void)co_await c.call(); });
        EXPECT_EQ(tasksErrorOf<TaskRPCError>(failure), TaskRPCError::malformed());
    }

    // A computer's refusal keeps its own text here, which sets it apart from the malformed answers
    // above.
    relay.answer(session, TaskRPC::queueRemove, Json{{"error", "session ended"}});
    EXPECT_EQ(tasksErrorOf<TaskRPCError>(tasksFailure(
                  relay, [&]() -> Async<void> { (void)co_await engine->queueRemove(session, "q1"); })),
              TaskRPCError::remote("session ended"));
    for (const auto& call : relay.transport->calls())
        EXPECT_FALSE(call.timeout.has_value()) << call.method;
}

TEST(SyncEngineTasksIntegrationTest, NothingIsSentWithoutAKeyOrForAnEmptyDispatchId) {
    SyncEngineTasksRelay relay;
    auto engine = relay.engine;
    // A session whose stored key does not open under the account.
    relay.onEngine([](SyncCoordinator& e) {
        // Stored directly in the engine's key map, so an entry exists but is unusable. That is a
        // different path from `session-x`, which has no entry at all; both must end in the same
        // error.
        SyncCoordinatorTestPeer::sessionKeys(e).insert_or_assign(
            "session-locked", Base64Coding::encode(platform::Bytes(105, 3)));
    });
    const auto machineGone = SyncError::of(SyncError::Code::machineUnavailable);
    const auto sessionGone = SyncError::of(SyncError::Code::sessionUnavailable);
    struct Case {
        const char* label;
        std::function<Async<void>()> call;
        SyncError expected;
    };
    // `machine-x` was never given a key. The last row uses the session whose key does work, so
    // there the empty prompt id is the sole reason for the failure, and it is reported as an
    // unavailable session too.
    const Case cases[] = {
        {"list", [&]() -> Async<void> { (void)co_await engine->scheduleList("machine-x"); }, machineGone},
        {"create", [&]() -> Async<void> { (void)co_await engine->scheduleCreate("machine-x", tasksDraft()); },
         machineGone},
        {"update",
         [&]() -> Async<void> { (void)co_await engine->scheduleUpdate("machine-x", "s1", tasksDraft()); },
         machineGone},
        {"delete", [&]() -> Async<void> { co_await engine->scheduleDelete("machine-x", "s1"); }, machineGone},
        {"pause", [&]() -> Async<void> { (void)co_await engine->schedulePause("machine-x", "s1", true); },
         machineGone},
        {"capability",
         [&]() -> Async<void> { (void)co_await engine->capabilityCall("machine-x", "skill-list", "{}"); },
         machineGone},
        {"queue list", [&]() -> Async<void> { (void)co_await engine->queueList("session-x"); }, sessionGone},
        {"queue add", [&]() -> Async<void> { (void)co_await engine->queueAdd("session-locked", "hi"); },
         sessionGone},
        {"queue remove", [&]() -> Async<void> { (void)co_await engine->queueRemove("session-locked", "q1"); },
         sessionGone},
        {"queue reorder",
         [&]() -> Async<void> {
             std::vector<std::string> ids{"q1"};
             (void)co_await engine->queueReorder("session-x", std::move(ids));
         },
         sessionGone},
        {"send now locked",
         [&]() -> Async<void> { (void)co_await engine->queueSendNow("session-locked", "q1"); }, sessionGone},
        {"send now empty id",
         [&]() -> Async<void> { (void)co_await engine->queueSendNow(SyncEngineTasksRelay::sessionId, ""); },
         sessionGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(tasksErrorOf<SyncError>(tasksFailure(relay, c.call)), c.expected);
    }
    // Three points on the path are checked, from the far end back: nothing opened by the computer,
    // no remote call seen by the relay, none handed to the transport. The last is the strictest,
    // because the transport records a call before forwarding it.
    EXPECT_EQ(relay.openedCalls(), Json::array());
    EXPECT_EQ(relay.relayedCallCount(), 0u);
    EXPECT_TRUE(relay.transport->calls().empty());
}

TEST(SyncEngineTasksIntegrationTest, OnlyEnablingTheAssistantWaitsBeyondTheChannelsOwnDeadline) {
    // The channel's own deadline is 2 s here; the computer answers both calls after 3 s.
    SyncEngineTasksRelay relay(2s);
    auto engine = relay.engine;
    const std::string machine = SyncEngineTasksRelay::machineId;
    // Uses a raw step, since `answer()` has no way to add a delay. At 3 s the answer comes after
    // the 2 s default but well within a 75 s deadline.
    const Json late =
        Json::array({Json{{"delayMs", 3000}, {"answer", Json{{"ok", true}, {"enabled", true}}}}});
    relay.script(machine, "zent-enable", late);
    relay.script(machine, "zent-status", late);

    // Through the capability seam, which is the engine's own call.
    SyncCapabilityCalls seam(engine);
    std::string enabled;
    relay.run([&]() -> Async<void> {
        auto bytes = co_await seam.capabilityCall(machine, "zent-enable", R"({"b":1, "a":"x"})");
        enabled.assign(bytes.begin(), bytes.end());
    });
    EXPECT_EQ(Json::parse(enabled), (Json{{"ok", true}, {"enabled", true}}));
    // The parameter text reaches the computer as the caller wrote it.
    EXPECT_EQ(relay.lastOpenedParams(), (Json{{"a", "x"}, {"b", 1}}));

    const auto failure = tasksFailure(
        relay, [&]() -> Async<void> { (void)co_await engine->capabilityCall(machine, "zent-status", "{}"); });
    // The timeout surfaces as the realtime client's own error type rather than as a `TaskRPCError`
    // or `SyncError`.
    const auto timedOut = tasksErrorOf<PeltoRealtimeError>(failure);
    ASSERT_TRUE(timedOut.has_value());
    EXPECT_EQ(timedOut->code, PeltoRealtimeError::Code::rpcAckTimeout);

    const auto calls = relay.transport->calls();
    ASSERT_EQ(calls.size(), 2u);
    // Entries stand in call order: the enable call first with its explicit 75 s, then the status
    // call with none, which is why that one gave up after 2 s.
    EXPECT_EQ(calls[0].timeout, SyncRealtimeTransport::Timeout(75s));
    EXPECT_FALSE(calls[1].timeout.has_value());
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
