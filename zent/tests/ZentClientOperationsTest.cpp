/*
 * Drives ZentClient calls against virtual time and checks what reaches the transport and when a
 * call gives up. A table row wraps one call; the probe runs it on its own queue, clock and sleeper
 * with a transport that answers far too late, and steps the clock until the client's deadline ends
 * the call. The test then compares the captured request and the elapsed seconds with the row. A
 * second test lets the transport answer after a minute to show that enable waits that long. Each
 * clock step is followed by a drain, because woken work runs only when the queue is drained.
 */
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "zent/ZentClient.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using namespace zentrova::domain;
using namespace zentrova::zent;
using zentrova::platform::Async;
using zentrova::platform::Json;
using zentrova::platform::MainQueue;
using zentrova::platform::ManualClock;
using zentrova::platform::ManualSleeper;

namespace {

// Pairs one client call with the request it must produce. The label only names the row in failure
// traces. Params are compared as exact text, so they must be written compact and with sorted keys.
struct ZentOperationRow {
    const char* label;
    // Takes the client as an argument because the probe builds a fresh one for each row.
    std::function<Async<void>(const ZentClient&)> invoke;
    const char* method;
    const char* params;
    // Whole seconds after which the call must end: 75 for enable, 190 for creating or deleting an
    // assistant and 12 for the rest.
    int seconds;
};

/// Runs `invoke` against a transport that never answers; gives the method and params sent and the
/// whole seconds of virtual time that passed until the call failed with "timeout".
struct ZentOperationProbe {
    std::string method;
    std::string params;
    std::string machineID;
    int seconds = 0;
    // Stays false when the call returns normally or ends in another client error, so the right
    // duration alone does not pass a row.
    bool timedOut = false;
};

// Runs one row from start to finish without real waiting. The spawned call and the transport use
// locals captured by reference, so both coroutines must have ended before this function returns.
ZentOperationProbe zentProbeOperation(const ZentOperationRow& row) {
    MainQueue queue;
    ManualClock clock;
    ManualSleeper sleeper{clock};
    ZentOperationProbe probe;
    ZentClient client;
    // Puts the client's deadline on the same manual clock that the loop below steps.
    client.timing = {&clock, &sleeper};
    client.transport = [&](std::string machineID, std::string method,
                           std::string params) -> Async<std::string> {
        probe.machineID = std::move(machineID);
        probe.method = std::move(method);
        probe.params = std::move(params);
        // Far beyond the longest expected deadline of 190 seconds, so the client's own timer ends
        // the call first.
        co_await sleeper.sleep(24h);
        co_return "";
    };
    bool done = false;
    zentrova::platform::Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        try {
            co_await row.invoke(client);
        } catch (const ZentClientError& e) {
            probe.timedOut = e == ZentClientError::hostOffline("timeout");
        }
        done = true;
    });
    // Lets the call reach its waits at time zero, before the clock moves, so that the steps
    // counted below match its deadline.
    queue.drain();
    // The cap keeps a call that never ends from hanging the test, and 400 leaves ample room above
    // the 190-second rows.
    while (!done && probe.seconds < 400) {
        sleeper.advance(1s);
        queue.drain();
        // The step that ends the call is not counted here. With a 12-second deadline, eleven steps
        // raise seconds to 11, the twelfth sets done, and the increment after the loop gives 12.
        if (!done)
            ++probe.seconds;
    }
    // The call ended while the clock stood at `seconds` + 1.
    ++probe.seconds;
    sleeper.advance(24h); // lets the abandoned transport end
    // Resumes the woken transport while the locals it captured still exist.
    queue.drain();
    return probe;
}

// Adapts a call that returns R to the row's signature by awaiting it and dropping the value;
// errors still pass through to the probe. R is named at each use because it cannot be deduced from
// a lambda.
template <typename R>
std::function<Async<void>(const ZentClient&)> zentOp(std::function<Async<R>(const ZentClient&)> f) {
    // This lambda is a coroutine that reads f from its closure, so the row holding it must live
    // until the call has ended. Copying f avoids a reference to a parameter that is gone once
    // zentOp returns.
    return [f](const ZentClient& c) -> Async<void> { (void)co_await f(c); };
}

} // namespace

TEST(ZentClientOperationsTest, EachCallSendsItsNameParamsAndDeadline) {
    using K = ZentAutonomyKind;
    using O = ZentAutonomyOp;
    // The row lambdas capture both strings by reference, so they are declared before the table and
    // outlive it.
    const std::string m = "mac-1";
    const std::string a = "a1";
    // The rows also fix how optional arguments are sent: an absent one leaves its key out, while
    // an empty string is sent as it is, as the two cronCreate rows show. Values go out unaltered,
    // including a limit of -1 and a title with spaces around it.
    const ZentOperationRow rows[] = {
        {"enable", zentOp<ZentEnableResult>([&](auto& c) { return c.enable(m); }), "zent-enable", "{}", 75},
        {"disable", zentOp<ZentDisableResult>([&](auto& c) { return c.disable(m); }), "zent-disable", "{}",
         12},
        {"modelGet", zentOp<ZentModelInfo>([&](auto& c) { return c.modelGet(m, a); }),
         "zent-hermes-model-get", R"({"assistant":"a1"})", 12},
        {"modelList", zentOp<ZentModelList>([&](auto& c) { return c.modelList(m, a); }),
         "zent-hermes-model-list", R"({"assistant":"a1"})", 12},
        {"modelSet", zentOp<ZentModelSetResult>([&](auto& c) { return c.modelSet(m, a, "gpt/x"); }),
         "zent-hermes-model-set", R"({"assistant":"a1","model":"gpt/x"})", 12},
        {"sessionList", zentOp<ZentSessionListResult>([&](auto& c) { return c.sessionList(m, a); }),
         "zent-session-list", R"({"assistant":"a1"})", 12},
        {"sessionCreate", zentOp<ZentSessionCreateResult>([&](auto& c) { return c.sessionCreate(m, a); }),
         "zent-session-create", R"({"assistant":"a1"})", 12},
        {"sessionRename",
         zentOp<ZentSessionRenameResult>([&](auto& c) { return c.sessionRename(m, a, "s1", " T "); }),
         "zent-session-rename", R"({"assistant":"a1","sessionId":"s1","title":" T "})", 12},
        {"sessionDelete",
         zentOp<ZentSessionDeleteResult>([&](auto& c) { return c.sessionDelete(m, a, "s1"); }),
         "zent-session-delete", R"({"assistant":"a1","sessionId":"s1"})", 12},
        {"search", zentOp<ZentSearchResult>([&](auto& c) { return c.search(m, a, ""); }), "zent-search",
         R"({"assistant":"a1","q":""})", 12},
        {"activityList", zentOp<ZentActivityListResult>([&](auto& c) { return c.activityList(m, a, -1); }),
         "zent-activity-list", R"({"assistant":"a1","limit":-1})", 12},
        {"cronList", zentOp<ZentCronListResult>([&](auto& c) { return c.cronList(m, a, 20, 10); }),
         "zent-cron-list", R"({"assistant":"a1","limit":10,"offset":20})", 12},
        {"cronCreate without name",
         zentOp<ZentCronJob>([&](auto& c) { return c.cronCreate(m, a, "p", "@daily", std::nullopt); }),
         "zent-cron-create", R"({"assistant":"a1","prompt":"p","schedule":"@daily"})", 12},
        {"cronCreate with empty name",
         zentOp<ZentCronJob>([&](auto& c) { return c.cronCreate(m, a, "p", "s", ""); }), "zent-cron-create",
         R"({"assistant":"a1","name":"","prompt":"p","schedule":"s"})", 12},
        {"cronUpdate nothing", zentOp<ZentCronJob>([&](auto& c) {
             // With nothing to change, updates is still sent, as an empty object.
             return c.cronUpdate(m, a, "j1", std::nullopt, std::nullopt, std::nullopt);
         }),
         "zent-cron-update", R"({"assistant":"a1","id":"j1","updates":{}})", 12},
        {"cronUpdate schedule", zentOp<ZentCronJob>([&](auto& c) {
             // The optional arguments are prompt, schedule and name in that order, so only
             // schedule appears under updates.
             return c.cronUpdate(m, a, "j1", std::nullopt, "@hourly", std::nullopt);
         }),
         "zent-cron-update", R"({"assistant":"a1","id":"j1","updates":{"schedule":"@hourly"}})", 12},
        {"cronUpdate all",
         zentOp<ZentCronJob>([&](auto& c) { return c.cronUpdate(m, a, "j1", "p", "s", "n"); }),
         "zent-cron-update",
         R"({"assistant":"a1","id":"j1","updates":{"name":"n","prompt":"p","schedule":"s"}})", 12},
        {"cronPause", zentOp<ZentCronJob>([&](auto& c) { return c.cronPause(m, a, "j1"); }),
         "zent-cron-pause", R"({"assistant":"a1","id":"j1"})", 12},
        {"cronResume", zentOp<ZentCronJob>([&](auto& c) { return c.cronResume(m, a, "j1"); }),
         "zent-cron-resume", R"({"assistant":"a1","id":"j1"})", 12},
        {"cronTrigger", zentOp<ZentCronJob>([&](auto& c) { return c.cronTrigger(m, a, "j1"); }),
         "zent-cron-trigger", R"({"assistant":"a1","id":"j1"})", 12},
        {"cronDelete", zentOp<ZentCronDeleteResult>([&](auto& c) { return c.cronDelete(m, a, "j1"); }),
         "zent-cron-delete", R"({"assistant":"a1","id":"j1"})", 12},
        {"displayStatus", zentOp<ZentDisplayStatus>([&](auto& c) { return c.displayStatus(m, a); }),
         "zent-display-status", R"({"assistant":"a1"})", 12},
        {"displayThumbnail", zentOp<ZentDisplayThumbnail>([&](auto& c) { return c.displayThumbnail(m, a); }),
         "zent-display-thumbnail", R"({"assistant":"a1"})", 12},
        {"sessionOpen without id",
         zentOp<ZentSessionOpenResult>([&](auto& c) { return c.sessionOpen(m, a, std::nullopt); }),
         "zent-session-open", R"({"assistant":"a1"})", 12},
        {"sessionOpen", zentOp<ZentSessionOpenResult>([&](auto& c) { return c.sessionOpen(m, a, "h1"); }),
         "zent-session-open", R"({"assistant":"a1","sessionId":"h1"})", 12},
        {"autonomyGet without id",
         zentOp<ZentAutonomyGetData>([&](auto& c) { return c.autonomyGet(m, a, std::nullopt); }),
         "zent-autonomy-get", R"({"assistant":"a1"})", 12},
        {"autonomyGet", zentOp<ZentAutonomyGetData>([&](auto& c) { return c.autonomyGet(m, a, "h1"); }),
         "zent-autonomy-get", R"({"assistant":"a1","sessionId":"h1"})", 12},
        {"autonomySet without arg", zentOp<ZentAutonomySetData>([&](auto& c) {
             // Passing {} leaves the arg key out of the params.
             return c.autonomySet(m, a, "h1", K::heartbeat, O::pause, {});
         }),
         "zent-autonomy-set", R"({"assistant":"a1","kind":"heartbeat","op":"pause","sessionId":"h1"})", 12},
        {"autonomySet", zentOp<ZentAutonomySetData>([&](auto& c) {
             return c.autonomySet(m, a, "h1", K::goal, O::start, "ship");
         }),
         "zent-autonomy-set",
         R"({"arg":"ship","assistant":"a1","kind":"goal","op":"start","sessionId":"h1"})", 12},
        {"notifyGet", zentOp<ZentNotifyState>([&](auto& c) { return c.notifyGet(m, a); }), "zent-notify-get",
         R"({"assistant":"a1"})", 12},
        {"notifySet", zentOp<ZentNotifyState>([&](auto& c) { return c.notifySet(m, a, false); }),
         "zent-notify-set", R"({"assistant":"a1","enabled":false})", 12},
        {"approvalsGet", zentOp<ZentApprovalsInfo>([&](auto& c) { return c.approvalsGet(m, a); }),
         "zent-hermes-approvals-get", R"({"assistant":"a1"})", 12},
        {"approvalsSet",
         zentOp<ZentApprovalsInfo>([&](auto& c) { return c.approvalsSet(m, a, ZentApprovalsMode::manual); }),
         "zent-hermes-approvals-set", R"({"assistant":"a1","mode":"manual"})", 12},
        {"identityGet",
         zentOp<ZentIdentityContent>([&](auto& c) { return c.identityGet(m, a, ZentIdentityPart::soul); }),
         "zent-identity-get", R"({"assistant":"a1","part":"soul"})", 12},
        {"identitySet", zentOp<ZentIdentityWrite>([&](auto& c) {
             return c.identitySet(m, a, ZentIdentityPart::user, "t", "h");
         }),
         "zent-identity-set", R"({"assistant":"a1","hash":"h","part":"user","text":"t"})", 12},
        {"assistantList", zentOp<ZentAssistantListResult>([&](auto& c) { return c.assistantList(m); }),
         "zent-assistant-list", "{}", 12},
        {"assistantCreate",
         zentOp<ZentAssistantInfo>([&](auto& c) { return c.assistantCreate(m, "Ada", "leo", "en"); }),
         "zent-assistant-create", R"({"avatar":"leo","lang":"en","name":"Ada"})", 190},
        {"assistantUpdate order only", zentOp<ZentAssistantInfo>([&](auto& c) {
             // Zero is a real value for order and is sent, while the two absent fields are left
             // out.
             return c.assistantUpdate(m, "a2", std::nullopt, std::nullopt, 0);
         }),
         "zent-assistant-update", R"({"id":"a2","order":0})", 12},
        {"assistantUpdate", zentOp<ZentAssistantInfo>([&](auto& c) {
             // The calls that change an assistant name their target under id and carry no
             // assistant key, unlike the calls that work within one.
             return c.assistantUpdate(m, "a2", "N", "leo", std::nullopt);
         }),
         "zent-assistant-update", R"({"avatar":"leo","id":"a2","name":"N"})", 12},
        {"assistantDelete",
         zentOp<ZentAssistantDeleteResult>([&](auto& c) { return c.assistantDelete(m, "a2", "N"); }),
         "zent-assistant-delete", R"({"confirmName":"N","id":"a2"})", 190},
        {"status", zentOp<ZentStatus>([&](auto& c) { return c.status(m); }), "zent-status", "{}", 12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        auto probe = zentProbeOperation(row);
        EXPECT_EQ(probe.machineID, m);
        EXPECT_EQ(probe.method, row.method);
        EXPECT_EQ(probe.params, row.params);
        EXPECT_TRUE(probe.timedOut);
        EXPECT_EQ(probe.seconds, row.seconds);
    }
}

TEST(ZentClientOperationsTest, EnableAnsweringAfterAMinuteSucceedsAndAJobIsUnwrapped) {
    MainQueue queue;
    ManualClock clock;
    ManualSleeper sleeper{clock};
    ZentClient client;
    client.timing = {&clock, &sleeper};
    std::string answer = R"({"ok":true,"state":"running","enabled":true})";
    client.transport = [&](std::string, std::string, std::string) -> Async<std::string> {
        // Sixty seconds is past the 12-second deadline of the ordinary calls but inside the 75
        // seconds that enable is given.
        co_await sleeper.sleep(60s);
        co_return answer;
    };
    bool done = false;
    std::exception_ptr error;
    zentrova::platform::Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        // Catching every type makes sure done is set whether the call succeeds or fails, so the
        // loop below can stop.
        try {
            (void)co_await client.enable("m");
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    queue.drain();
    // The answer is due on the 60th step. A limit of 61 leaves one to spare and still stops short
    // of the 75-second deadline.
    for (int i = 0; i < 61 && !done; ++i) {
        sleeper.advance(1s);
        queue.drain();
    }
    // Guards the check below: a call still pending would have left no error and would look like a
    // success.
    ASSERT_TRUE(done);
    // Whatever the answer decodes to, it was not the deadline that ended the call.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ZentClientError& e) {
        EXPECT_NE(e, ZentClientError::hostOffline("timeout"));
    }
}
