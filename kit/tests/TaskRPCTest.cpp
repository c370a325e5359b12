#include "kit/Tasks/TaskRPC.hpp"

#include "kit/Tasks/ScheduleDraft.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace zentrova::kit;
using zentrova::platform::Json;

namespace {

// The error a reader throws, or nothing when it returns.
std::optional<TaskRPCError> taskRpcFailure(const std::function<void()>& read) {
    try {
        read();
    } catch (const TaskRPCError& error) {
        return error;
    }
    return std::nullopt;
}

const std::string taskRpcSchedule =
    R"({"id":"s1","kind":"reminder","prompt":"stand up","rule":{"type":"daily","hour":9,"minute":0},)"
    R"("enabled":false,"lastRun":1700000000000.9,"nextRun":1700086400000,"createdAt":5,"updatedAt":6,)"
    R"("lastResult":{"status":"skipped","at":1700000000000,"reason":"missed","summary":"  two\n words ","error":3}})";

} // namespace

TEST(TaskRPCTest, SchedulesReadMemberByMember) {
    const auto schedule = TaskRPC::parseScheduleReply(taskRpcSchedule);
    EXPECT_EQ(schedule.id, "s1");
    EXPECT_EQ(schedule.kind, ScheduleKind::reminder);
    EXPECT_EQ(schedule.prompt, "stand up");
    EXPECT_EQ(schedule.rule, (ScheduleRule{ScheduleRule::Daily{9, 0}}));
    EXPECT_FALSE(schedule.enabled);
    EXPECT_EQ(schedule.lastRun, 1700000000000);
    EXPECT_EQ(schedule.nextRun, 1700086400000);
    EXPECT_EQ(schedule.createdAt, 5);
    ASSERT_TRUE(schedule.lastResult);
    EXPECT_EQ(schedule.lastResult->status, ScheduleResult::Status::skipped);
    EXPECT_EQ(schedule.lastResult->reason, "missed");
    EXPECT_EQ(schedule.lastResult->summary, "two words");
    EXPECT_EQ(schedule.lastResult->error, std::nullopt);

    const auto defaults = TaskRPC::parseSchedule(
        zentrova::platform::json::parse(R"({"id":"s2","kind":"Reminder","rule":{"type":"once","at":1},)"
                                        R"("enabled":"no","lastResult":{"status":"done"},"agent":7})"));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->kind, ScheduleKind::agent);
    EXPECT_TRUE(defaults->enabled);
    EXPECT_EQ(defaults->prompt, "");
    EXPECT_EQ(defaults->agent, std::nullopt);
    EXPECT_EQ(defaults->lastResult, std::nullopt);
    EXPECT_EQ(defaults->createdAt, 0);
}

TEST(TaskRPCTest, AnswersFailAsRemoteOrMalformed) {
    const auto remote = [](const char* m) { return std::optional(TaskRPCError::remote(m)); };
    const std::optional<TaskRPCError> malformed = TaskRPCError::malformed();
    const std::optional<TaskRPCError> fine;
    const std::string validQueue = R"({"sessionId":"q","items":[{"id":"a","text":"t"}],"error":"busy"})";
    struct Case {
        std::string answer;
        std::function<void(const std::string&)> read;
        std::optional<TaskRPCError> expected;
    };
    const auto reply = [](const std::string& a) { TaskRPC::parseScheduleReply(a); };
    const auto list = [](const std::string& a) { TaskRPC::parseScheduleList(a); };
    const auto queue = [](const std::string& a) { TaskRPC::parseQueue(a, "q"); };
    const auto enqueue = [](const std::string& a) { TaskRPC::parseEnqueue(a, "q", "t"); };
    const auto dispatch = [](const std::string& a) { TaskRPC::parseDispatch(a, "q", "a"); };
    const Case cases[] = {
        {taskRpcSchedule.substr(0, taskRpcSchedule.size() - 1) + R"(,"error":"no such agent"})", reply,
         remote("no such agent")},
        {R"({"error":""})", list, remote("")},
        {validQueue, queue, remote("busy")},
        {validQueue, enqueue, remote("busy")},
        {validQueue, dispatch, remote("busy")},
        {taskRpcSchedule.substr(0, taskRpcSchedule.size() - 1) + R"(,"error":null})", reply, fine},
        {"[]", reply, malformed},
        {"5", list, malformed},
        {"not json", queue, malformed},
        {R"({"schedule":)" + taskRpcSchedule + "}", reply, malformed},
        {R"({"id":"","rule":{"type":"once","at":1}})", reply, malformed},
        {R"({"id":"s","rule":{"type":"interval","everyMinutes":0}})", reply, malformed},
        {R"({"schedules":{}})", list, malformed},
        {R"({"items":[{"id":"a","text":"x"},{"id":"a","text":"y"}]})", queue, malformed},
        {R"({"items":[{"id":"a","text":""}]})", queue, malformed},
        {R"({"items":[{"id":"","text":"x"}]})", queue, malformed},
        {R"({"sessionId":7,"items":[]})", queue, malformed},
        {R"({"items":{}})", queue, malformed},
        {R"({"items":[5]})", queue, fine},
        {R"({"items":[5,{"id":"a","text":"t"}]})", enqueue, malformed},
        {R"({"sessionId":"q","dispatchedId":"a","items":[5]})", dispatch, malformed},
        {R"({"sessionId":"other","items":[{"id":"a","text":"t"}]})", enqueue, malformed},
        {R"({"items":[{"id":"a","text":"t"}]})", enqueue, fine},
        {R"({"items":[{"id":"a","text":"u"}]})", enqueue, malformed},
        {R"({"items":[],"item":{"id":"gone","text":"t"}})", enqueue, fine},
        {R"({"items":[{"id":"a","text":"t"}],"item":{"id":"a","text":"u"}})", enqueue, malformed},
        {R"({"items":[{"id":"a","text":"u"}],"item":{"id":"a","text":"t"}})", enqueue, malformed},
        {R"({"items":[],"item":{"id":"","text":"t"}})", enqueue, malformed},
        {R"({"items":[],"item":"a"})", enqueue, malformed},
        {R"({"sessionId":"q","dispatchedId":"a","items":[{"id":"b","text":"t"}]})", dispatch, fine},
        {R"({"dispatchedId":"a","items":[]})", dispatch, malformed},
        {R"({"sessionId":"q","dispatchedId":"b","items":[]})", dispatch, malformed},
        {R"({"sessionId":"q","dispatchedId":"a","items":[{"id":"a","text":"t"}]})", dispatch, malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(taskRpcFailure([&] { c.read(c.answer); }), c.expected);
    }
    // Empty text or id sent: nothing the computer answers can be accepted.
    EXPECT_EQ(taskRpcFailure([] { TaskRPC::parseEnqueue(R"({"items":[{"id":"a","text":""}]})", "q", ""); }),
              malformed);
    EXPECT_EQ(taskRpcFailure([] {
                  TaskRPC::parseDispatch(R"({"sessionId":"q","dispatchedId":"","items":[]})", "q", "");
              }),
              malformed);
}

TEST(TaskRPCTest, ListsSkipBadElementsAndQueuesTakeTheFallbackSession) {
    const auto schedules = TaskRPC::parseScheduleList(
        R"({"schedules":["s",{"id":"x","prompt":"no rule"},{"id":"ok","rule":{"type":"interval","everyMinutes":5}}]})");
    ASSERT_EQ(schedules.size(), 1u);
    EXPECT_EQ(schedules[0].id, "ok");
    EXPECT_TRUE(TaskRPC::parseScheduleList(R"({"schedules":[]})").empty());

    const auto queue = TaskRPC::parseQueue(
        R"({"items":[{"id":"a","text":"one","createdAt":3.7},5,{"id":"b"},{"id":"c","text":"two"}],"paused":true,"pausedReason":"limit"})",
        "fallback");
    EXPECT_EQ(queue, (SessionQueueSnapshot{"fallback", {{"a", "one", 3}, {"c", "two", 0}}, true, "limit"}));
}

TEST(TaskRPCTest, DeleteIsRefusedOnlyByAnErrorText) {
    // A computer that refuses the delete must not be reported as having deleted the schedule.
    EXPECT_EQ(taskRpcFailure([] { TaskRPC::checkDeleteReply(R"({"error":"schedule is running"})"); }),
              TaskRPCError::remote("schedule is running"));
    for (const char* answer : {"", "ok", "[]", "5", R"({"ok":true})", R"({"error":null})"}) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(taskRpcFailure([&] { TaskRPC::checkDeleteReply(answer); }), std::nullopt);
    }
}

TEST(TaskRPCTest, ParametersAreCompactWithSortedKeys) {
    EXPECT_EQ(TaskRPC::json(Json{{"id", "s1"}, {"enabled", false}}), R"({"enabled":false,"id":"s1"})");
    EXPECT_EQ(TaskRPC::json(Json::object()), "{}");
    EXPECT_EQ(TaskRPC::json(Json{{"ids", {"b", "a"}}}), R"({"ids":["b","a"]})");
    EXPECT_EQ(TaskRPC::json(Json{{"text", "\xff"}}), "{}");
}
