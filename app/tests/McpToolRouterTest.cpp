/*
 * Sends tool calls through the real router and compares the results, then the requests the fakes
 * have logged. A creation has to pass the argument checks, the rate limits and the cap on stored
 * records before the service is asked for it, and a failure on the way comes back as an error
 * result, not as an exception. The limiters keep their admissions for the life of a harness, so a
 * test that repeats a call has to stay within the limits, move the clock or take a new harness.
 */
#include "app/MCP/McpToolRouter.hpp"

#include "app/MCP/McpPerSessionLimiter.hpp"
#include "app/tests/McpTestSupport.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace zentrova::app::mcp;
using namespace zentrova::app::mcp::testsupport;
using namespace std::chrono_literals;

namespace {

// Both the notification limits and the creation limits answer with this text.
const std::string tooMany = "Too many requests. Wait a moment and try again";

McpToolResult failed(const std::string& text) {
    return McpToolResult::failure(text);
}

} // namespace

TEST(McpToolRouterTest, ChecksArgumentsBeforeAnyServiceIsAsked) {
    const std::string t200(200, 'a');
    // 201 characters in 202 bytes: the last one, é, takes two bytes in UTF-8.
    const std::string t201 = std::string(200, 'a') + "\xC3\xA9";
    struct Case {
        const char* tool;
        std::string arguments;
        std::string text;
    };
    // The values 5.5 and "5" are not whole numbers, so inMinutes counts as not given instead of
    // out of range. An unusable rule is refused even beside a valid inMinutes, while a null rule
    // counts as absent. A session tool without an executor is refused before the proxy is reached.
    const std::vector<Case> cases{
        {"cancel_reminder", "{}", "id must be text"},
        {"cancel_reminder", R"({"id":5})", "id must be text"},
        {"remind_on_phone", R"({"text":"x","inMinutes":0})", "inMinutes must be between 1 and 10080"},
        {"remind_on_phone", R"({"text":"x","inMinutes":10081})", "inMinutes must be between 1 and 10080"},
        {"remind_on_phone", R"({"text":"x","inMinutes":5.5})", "Provide rule or inMinutes"},
        {"remind_on_phone", R"({"text":"x","inMinutes":"5"})", "Provide rule or inMinutes"},
        {"remind_on_phone", R"({"text":"","inMinutes":5})", "text must not be empty"},
        {"remind_on_phone", R"({"text":")" + t201 + R"(","inMinutes":5})",
         "text allows at most 200 characters"},
        {"remind_on_phone", R"({"text":"x","rule":{"type":"hourly"},"inMinutes":5})",
         "Unknown rule.type: hourly"},
        {"notify_phone", R"({"body":"hi","kind":"Warning"})", "kind must be info or warning"},
        {"notify_phone", R"({"body":""})", "body must not be empty"},
        {"notify_phone", R"({"body":"hi","title":7})", "title must be text"},
        {"notify_phone", R"({"body":"hi","title":")" + std::string(81, 't') + R"("})",
         "title allows at most 80 characters"},
        {"schedule_task", R"({"prompt":"p"})", "Provide rule"},
        {"schedule_task", R"({"prompt":"p","rule":null})", "Provide rule"},
        {"schedule_task", R"({"prompt":"","rule":{"type":"interval","everyMinutes":5}})",
         "prompt must not be empty"},
        {"pause_schedule", R"({"id":"a","enabled":"false"})", "enabled must be a boolean"},
        {"no_such_tool", "{}", "Unsupported tool: no_such_tool"},
        {"zentrova_internal_agent_install", "{}", "Unsupported tool: zentrova_internal_agent_install"},
        {"send_to_phone", R"({"path":"/x"})",
         "This session does not support this operation (no session executor)."},
    };
    for (const auto& c : cases) {
        // New for each case, so neither logs nor used rate limits carry over.
        RouterHarness h;
        EXPECT_EQ(h.call(c.tool, json(c.arguments)), failed(c.text)) << c.tool << " " << c.arguments;
        // Not even a listing is made: the count for the cap is taken only after the arguments have
        // passed.
        EXPECT_TRUE(h.schedules->calls.empty()) << c.tool;
        EXPECT_TRUE(h.notifier->sent.empty()) << c.tool;
        EXPECT_TRUE(h.proxy->tools.empty()) << c.tool;
    }
    RouterHarness h;
    // A text of exactly 200 characters is still allowed, and 5.0 in the next call is taken as the
    // whole number 5.
    EXPECT_FALSE(h.call("remind_on_phone", json(R"({"text":")" + t200 + R"(","inMinutes":5})")).isError);
    EXPECT_FALSE(h.call("remind_on_phone", json(R"({"text":"😀","inMinutes":5.0})")).isError);
}

TEST(McpToolRouterTest, CreatesRemindersAndScheduledTasks) {
    RouterHarness h;
    McpRequestContext context = session("S1");
    context.agent = "claude";
    context.cwd = "/work/project";
    EXPECT_EQ(h.call("remind_on_phone", json(R"({"text":"drink water","inMinutes":10080})"), context),
              McpToolResult::success("Reminder created, id: s-1", json(R"({"id":"s-1"})")));
    ASSERT_EQ(h.schedules->created.size(), 1u);
    // inMinutes becomes a one-time rule at the clock's time plus 10080 * 60,000 = 604,800,000 ms.
    // Session and agent are taken from the context.
    EXPECT_EQ(h.schedules->created[0],
              (McpScheduleCreateRequest{"reminder", "drink water", std::nullopt, std::nullopt, std::nullopt,
                                        ScheduleRule::once(1'700'000'000'000 + 604'800'000), true, "S1",
                                        "claude"}));
    // The rule wins over inMinutes; a null rule falls back to inMinutes.
    h.call("remind_on_phone",
           json(R"({"text":"x","rule":{"type":"daily","hour":9,"minute":0},"inMinutes":5})"), context);
    EXPECT_EQ(h.schedules->created[1].rule, ScheduleRule::daily(9, 0));
    h.call("remind_on_phone", json(R"({"text":"x","rule":null,"inMinutes":5})"), context);
    EXPECT_EQ(h.schedules->created[2].rule, ScheduleRule::once(1'700'000'000'000 + 300'000));

    // With no id in the reply, the result text ends after "created".
    h.schedules->reply = [](const McpScheduleCreateRequest&) {
        return JSONValue(JSONValue::Object{{"ok", true}});
    };
    // An agent that is not text is passed over in favour of the context's agent. The missing
    // projectPath is taken from cwd, and enabled defaults to true.
    EXPECT_EQ(h.call("schedule_task",
                     json(R"({"prompt":"p","rule":{"type":"interval","everyMinutes":5},"agent":7})"), context)
                  .text,
              "Scheduled task created");
    // The reference is good only until the next creation, which may move the vector's elements.
    const auto& task = h.schedules->created[3];
    EXPECT_EQ(task.kind, "agent");
    EXPECT_EQ(task.prompt, "p");
    EXPECT_EQ(task.text, std::nullopt);
    EXPECT_EQ(task.agent, "claude");
    EXPECT_EQ(task.projectPath, "/work/project");
    EXPECT_TRUE(task.enabled);
    // This is the fifth creation in session S1 with the clock standing still, the most the
    // per-session limit admits; one more here would need advance() first. The empty agent is text,
    // so it is kept and does not fall back to the context.
    h.call(
        "schedule_task",
        json(
            R"({"prompt":"p","rule":{"type":"interval","everyMinutes":5},"agent":"","projectPath":"/p","enabled":false})"),
        context);
    EXPECT_EQ(h.schedules->created[4].agent, "");
    EXPECT_EQ(h.schedules->created[4].projectPath, "/p");
    EXPECT_FALSE(h.schedules->created[4].enabled);
}

TEST(McpToolRouterTest, ListsAsObjectsAndPausesAndDeletes) {
    RouterHarness h;
    h.schedules->records["reminder"] = {json(R"({"id":"a","path":"/x"})")};
    auto listing = h.call("list_reminders");
    // The text is the bare array, while the structured value wraps it in an object under the key
    // reminders, or schedules for the other listing.
    EXPECT_EQ(listing, McpToolResult::success(R"([{"id":"a","path":"/x"}])",
                                              json(R"({"reminders":[{"id":"a","path":"/x"}]})")));
    EXPECT_EQ(h.call("list_schedules"), McpToolResult::success("[]", json(R"({"schedules":[]})")));
    EXPECT_EQ(h.call("pause_schedule", json(R"({"id":"a","enabled":false})")).text, "Scheduled task paused");
    EXPECT_EQ(h.call("pause_schedule", json(R"({"id":"a","enabled":true})")).text, "Scheduled task resumed");
    // Only the type of id is checked, so an empty one reaches the service; it shows in the log
    // below as two spaces in a row.
    EXPECT_EQ(h.call("cancel_reminder", json(R"({"id":""})")).text, "Reminder cancelled");
    EXPECT_EQ(h.call("delete_schedule", json(R"({"id":"b"})")).text, "Scheduled task deleted");
    EXPECT_EQ(h.schedules->calls,
              (std::vector<std::string>{"list reminder", "list agent", "enable a false agent",
                                        "enable a true agent", "delete  reminder", "delete b agent"}));
}

TEST(McpToolRouterTest, ServiceFailuresBecomeErrorResults) {
    RouterHarness h;
    // The text of a McpServiceError reaches the caller, while other exceptions are replaced by a
    // general text, so "listing failed" and "boom" stay inside. failCreate remains set, but no
    // creation follows.
    h.schedules->failCreate = McpServiceError::rejected("daemon says no");
    EXPECT_EQ(h.call("remind_on_phone", json(R"({"text":"x","inMinutes":5})")), failed("daemon says no"));
    h.schedules->failList = true;
    EXPECT_EQ(h.call("list_schedules"), failed("The operation failed. Try again"));
    // The return type has to be spelled out: a lambda that only throws would deduce void and not
    // fit answer.
    h.proxy->answer = []() -> McpToolResult { throw McpServiceError::unavailable("The session has ended"); };
    McpRequestContext context;
    // The address is never opened, since the fake proxy ignores the executor; it only has to be
    // present for the call to be forwarded.
    context.executor = McpSessionExecutor::parse("http://127.0.0.1:9/mcp", "t");
    // The title is a number, yet the call is forwarded: for this session tool the router passes
    // the arguments on unchecked.
    EXPECT_EQ(h.call("change_title", json(R"({"title":5})"), context), failed("The session has ended"));
    h.proxy->answer = []() -> McpToolResult { throw std::runtime_error("boom"); };
    EXPECT_EQ(h.call("change_title", json("{}"), context), failed("The session operation failed. Try again"));
    h.proxy->answer = [] { return McpToolResult::success("titled"); };
    EXPECT_EQ(h.call("change_title", std::nullopt, context), McpToolResult::success("titled"));
    // Three entries for three calls, including the two whose answer threw: a failed call is not
    // tried again.
    EXPECT_EQ(h.proxy->tools, (std::vector<std::string>{"change_title", "change_title", "change_title"}));
}

TEST(McpToolRouterTest, NotifyTextsFollowTheDelivery) {
    struct Case {
        McpPhoneDelivery delivery;
        std::string text;
    };
    // The first flag decides before the count, so 3 deliveries still read as already sent. After
    // that a count above zero means sent, and at zero the second flag picks between the two saved
    // texts.
    const std::vector<Case> cases{
        {{true, true, 3}, "This message was already sent"},
        {{false, false, 2}, "Sent to the phone"},
        {{false, true, 0},
         "Saved to the phone's notification inbox (no push device is available; open the app to see it)"},
        {{false, false, 0},
         "Saved on the computer; it will sync to the notification inbox when the phone is online"},
    };
    for (const auto& c : cases) {
        // A session may send only once a minute, so a harness shared by the cases would refuse the
        // second one.
        RouterHarness h;
        h.notifier->delivery = c.delivery;
        McpRequestContext context = session("S");
        context.agent = "codex";
        EXPECT_EQ(h.call("notify_phone", json(R"({"body":"done","title":"","kind":3})"), context),
                  McpToolResult::success(c.text));
        ASSERT_EQ(h.notifier->sent.size(), 1u);
        // An empty title becomes no title and a kind that is not text becomes info, whereas a
        // numeric title or the text "Warning" is refused in the argument test.
        EXPECT_EQ(h.notifier->sent[0],
                  (McpPhoneMessage{"msg-1", std::nullopt, "done", McpNotifyKind::info, "codex", "S"}));
    }
}

TEST(McpToolRouterTest, RateLimitsInVirtualTime) {
    RouterHarness h;
    auto notify = [&](const std::string& id) {
        return h.call("notify_phone", json(R"({"body":"b","kind":"warning"})"), session(id)).text;
    };
    EXPECT_EQ(notify("A"), "Sent to the phone");
    // One message per session fits in 60 s. This refusal takes no place in the shared window, or E
    // below would already be the seventh.
    EXPECT_EQ(notify("A"), tooMany);
    h.advance(60s);
    // An admission exactly 60 s old no longer counts.
    EXPECT_EQ(notify("A"), "Sent to the phone");
    for (auto id : {"B", "C", "D", "E"})
        EXPECT_EQ(notify(id), "Sent to the phone");
    // The seventh message within 300 s is refused for anyone, also a session new to the limiter.
    EXPECT_EQ(notify("F"), tooMany);
    // At 301 s the message sent at 0 s has left the 300 s window and the five sent at 60 s remain,
    // so F makes six and G is refused.
    h.advance(241s);
    EXPECT_EQ(notify("F"), "Sent to the phone");
    EXPECT_EQ(notify("G"), tooMany);

    RouterHarness c;
    auto create = [&](const std::string& id) {
        return c.call("remind_on_phone", json(R"({"text":"x","inMinutes":5})"), session(id)).text;
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(create("A"), "Reminder created, id: s-1");
    EXPECT_EQ(create("A"), tooMany);
    // A request refused per session did not count against the shared limit: five more fit.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(create("B" + std::to_string(i)), "Reminder created, id: s-1");
    // Five for A and one each for B0 to B4 make ten, the shared limit, so even a new session is
    // refused.
    EXPECT_EQ(create("C"), tooMany);
    // All ten admissions were made at the same moment, so this step clears the session's window
    // and the shared one together.
    c.advance(60s);
    EXPECT_EQ(create("A"), "Reminder created, id: s-1");
}

TEST(McpToolRouterTest, CapsCountExistingRecords) {
    RouterHarness h;
    h.schedules->fill("reminder", 50);
    EXPECT_EQ(h.call("remind_on_phone", json(R"({"text":"x","inMinutes":5})")),
              failed("Reminder limit reached (at most 50)"));
    h.schedules->fill("agent", 50);
    EXPECT_EQ(h.call("schedule_task", json(R"({"prompt":"p","rule":{"type":"interval","everyMinutes":5}})")),
              failed("Scheduled task limit reached (at most 50)"));
    EXPECT_TRUE(h.schedules->created.empty());
    // The refused creations used their places in the per-session limit ("mac").
    for (int i = 0; i < 3; ++i)
        h.call("list_reminders");
    h.schedules->records.clear();
    // The two refused creations and these three use up the five places, so the next one is refused
    // by the rate and not by the cap. The listings in between took none.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(h.call("remind_on_phone", json(R"({"text":"x","inMinutes":5})")).isError);
    EXPECT_EQ(h.call("remind_on_phone", json(R"({"text":"x","inMinutes":5})")).text, tooMany);

    RouterHarness failing;
    // When the listing fails the number of records is unknown, and the creation goes ahead without
    // the cap.
    failing.schedules->failList = true;
    EXPECT_EQ(failing.call("remind_on_phone", json(R"({"text":"x","inMinutes":5})")).text,
              "Reminder created, id: s-1");
}

// Ten threads in ten sessions just fit the shared limit of ten, so the refusals come from the cap
// alone. If the router let two threads list before either had created, both could see 49 records
// and the total would reach 51.
TEST(McpToolRouterTest, ConcurrentCreationsNeverPassTheCap) {
    RouterHarness h;
    h.schedules->fill("reminder", 45);
    std::vector<std::thread> threads;
    std::atomic<int> created{0};
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([&, i] {
            auto result = h.call("remind_on_phone", json(R"({"text":"x","inMinutes":5})"),
                                 session("S" + std::to_string(i)));
            if (!result.isError)
                ++created;
        });
    for (auto& t : threads)
        t.join();
    // Exactly five, since 45 + 5 = 50: a lower number would mean that a free place was refused.
    EXPECT_EQ(created.load(), 5);
    EXPECT_EQ(h.schedules->records["reminder"].size(), 50u);
}

TEST(McpToolRouterTest, PerSessionLimiterSlidesItsWindow) {
    McpPerSessionLimiter limiter(2, std::chrono::seconds(60));
    std::chrono::system_clock::time_point t0{};
    EXPECT_TRUE(limiter.allow("k", t0));
    EXPECT_TRUE(limiter.allow("k", t0 + 30s));
    // The admissions at 0 s and 30 s fill the window. The refusal itself is not recorded;
    // otherwise those at 30 s and 59 s would block the call at 60 s.
    EXPECT_FALSE(limiter.allow("k", t0 + 59s));
    // The admission at 0 s is now exactly as old as the window and has left it.
    EXPECT_TRUE(limiter.allow("k", t0 + 60s));
    EXPECT_TRUE(limiter.allow("other", t0 + 60s));
    // Keys invented by callers do not pile up once their admissions have left the window.
    for (int i = 0; i < 3000; ++i)
        limiter.allow("s" + std::to_string(i), t0 + std::chrono::seconds(200 + i));
    // With one new key a second, about 60 have an admission still in the window; the bound allows
    // for these on top of maxKeys.
    EXPECT_LE(limiter.keyCount(), McpPerSessionLimiter::maxKeys + 61);
}
