/*
 * Checks how schedules and queues from several computers are merged into one board, how a board
 * entry finds its inbox message, and how rules, times and results become text. Expected texts are
 * built through KitResources::tr and the date formatters, so the tests check which phrase and
 * numbers are chosen, not the wording in one language. The formatting tests use a fixed calendar
 * and a fixed now, which keeps them independent of the machine's zone and clock. Input order
 * matters, since duplicates and ties are settled by position.
 */
#include "kit/Tasks/TaskBoard.hpp"

#include "domain/Localization/AppDateFormatters.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Tasks/TaskFormat.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using namespace std::chrono_literals;

Schedule boardSchedule(std::string id, ScheduleKind kind, bool enabled, std::optional<std::int64_t> nextRun) {
    Schedule schedule;
    schedule.id = std::move(id);
    schedule.kind = kind;
    schedule.enabled = enabled;
    schedule.nextRun = nextRun;
    // Daily is a neutral default that tests replace when the rule matters. nextRunText depends on
    // it: with no next run, Daily shows a dash, while Once shows as completed.
    schedule.rule.value = ScheduleRule::Daily{9, 0};
    return schedule;
}

TaskQueueCard boardCard(std::string computer, std::string name, std::string title, std::string session,
                        std::size_t items) {
    TaskQueueCard card{{std::move(computer), std::move(name)}, std::move(title), std::nullopt, {}};
    card.queue.sessionId = std::move(session);
    card.queue.items.resize(items);
    return card;
}

TEST(TaskBoardTest, MergeSortsFiltersCountsAndHistory) {
    const TaskComputer m1{"m1", "Studio"};
    const TaskComputer m2{"m2", "Laptop"};
    auto first = boardSchedule("s1", ScheduleKind::agent, true, 7000);
    // Same computer and id as first, but in a later group. The first one wins; had this one been
    // kept, its next run of 1 would have sorted it to the front.
    auto duplicate = boardSchedule("s1", ScheduleKind::reminder, true, 1);
    const auto board = TaskBoard::merge(
        {{m1,
          {first, boardSchedule("disabled", ScheduleKind::agent, false, 1000),
           boardSchedule("b-none", ScheduleKind::reminder, true, std::nullopt),
           boardSchedule("a-none", ScheduleKind::agent, true, std::nullopt),
           boardSchedule("soon", ScheduleKind::agent, true, 5000)}},
         {m1, {duplicate}}},
        {boardCard("m1", "Studio", "b", "s9", 1), boardCard("m2", "Laptop", "z", "s2", 3),
         boardCard("m1", "Studio", "b", "s3", 2), boardCard("m1", "Studio", "a", "empty", 0)});
    std::vector<std::string> ids;
    for (const auto& entry : board.entries)
        ids.push_back(entry.id());
    // Enabled entries with a next run come first by time, 5000 before 7000, then enabled ones
    // without a run, and the disabled one last although its 1000 is earlier than both. a-none
    // precedes b-none against their input order.
    EXPECT_EQ(ids, (std::vector<std::string>{"m1/soon", "m1/s1", "m1/a-none", "m1/b-none", "m1/disabled"}));
    EXPECT_EQ(board.entries[1].schedule, first);
    std::vector<std::string> cards;
    for (const auto& card : board.queues)
        cards.push_back(card.id());
    // The card without items is dropped. m2 leads although its title z sorts after b, so the title
    // is not the first sort key, and the two cards with equal titles change places against the
    // input.
    EXPECT_EQ(cards, (std::vector<std::string>{"m2/s2", "m1/s3", "m1/s9"}));

    EXPECT_EQ(board.entriesFor(TaskFilter::scheduled).size(), 4u);
    EXPECT_EQ(board.entriesFor(TaskFilter::reminder).size(), 1u);
    EXPECT_TRUE(board.entriesFor(TaskFilter::queue).empty());
    EXPECT_TRUE(board.entriesFor(TaskFilter::history).empty());
    EXPECT_TRUE(board.queuesFor(TaskFilter::reminder).empty());
    EXPECT_EQ(board.queuesFor(TaskFilter::queue).size(), 3u);
    // Items are counted, not cards: 3 + 2 + 1.
    EXPECT_EQ(board.queuedCount(), 6);
    EXPECT_EQ(board.summaryLine(), KitResources::tr("%lld 个定时", {4}) + " · " +
                                       KitResources::tr("%lld 个提醒", {1}) + " · " +
                                       KitResources::tr("%lld 条排队", {6}));
    EXPECT_EQ(TaskBoard{}.summaryLine(), "");
    EXPECT_TRUE(TaskBoard{}.isEmpty());
    EXPECT_FALSE(taskFilterWire.parse("later"));

    TaskBoard withResults = board;
    const std::int64_t ats[] = {10, 30, 20};
    for (int i = 0; i < 3; ++i)
        withResults.entries[static_cast<std::size_t>(i)].schedule.lastResult = ScheduleResult{
            ScheduleResult::Status::success, ats[i], std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    std::vector<std::int64_t> order;
    // Only the three entries given a result appear; history() leaves the others out, so lastResult
    // can be dereferenced here.
    for (const auto& entry : withResults.history())
        order.push_back(entry.schedule.lastResult->at);
    EXPECT_EQ(order, (std::vector<std::int64_t>{30, 20, 10}));
}

TEST(TaskBoardTest, InboxLinks) {
    TaskEntry entry{{"m1", "Studio"}, boardSchedule("s1", ScheduleKind::agent, true, std::nullopt)};
    const auto message = [](std::string id, std::string machine, std::optional<std::string> schedule,
                            std::optional<std::string> session, std::int64_t at) {
        AgentInboxMessage m;
        m.id = std::move(id);
        m.machineId = std::move(machine);
        m.scheduleId = std::move(schedule);
        m.sessionId = std::move(session);
        m.createdAt = at;
        return m;
    };
    entry.schedule.lastResult = ScheduleResult{
        ScheduleResult::Status::success, 1, std::string("run"), std::nullopt, std::nullopt, std::nullopt};
    const std::vector<AgentInboxMessage> messages = {message("sched-old", "m1", "s1", std::nullopt, 10),
                                                     message("sched-new", "m1", "s1", std::nullopt, 20),
                                                     message("sched-tie", "m1", "s1", std::nullopt, 20),
                                                     message("run-newer", "m1", std::nullopt, "run", 99),
                                                     message("elsewhere", "m2", "s1", std::nullopt, 500)};
    // A message naming the schedule beats one matched by run session, so run-newer loses despite
    // its 99. Among schedule messages the newest wins, and at an equal 20 the earlier in the list
    // does. The message from m2 is not considered, even at 500, because its schedule id belongs to
    // another computer.
    EXPECT_EQ(TaskInboxLink::messageID(entry, messages), "sched-new");
    // Without a schedule message from this computer, the session of the last result, run, is the
    // fallback.
    EXPECT_EQ(TaskInboxLink::messageID(entry, {messages[3], messages[4]}), "run-newer");
    // The fallback needs that result; once it is gone, nothing links the entry to a message.
    entry.schedule.lastResult.reset();
    EXPECT_FALSE(TaskInboxLink::messageID(entry, {messages[3], messages[4]}));
}

TEST(TaskBoardTest, TextsOfRulesDaysCountdownsAndResults) {
    domain::AppCalendar calendar;
    calendar.timeZoneID = "Asia/Shanghai";
    const auto clock = TaskFormat::clock(9, 30, calendar);
    const auto weekday = [&](std::vector<std::int64_t> days) {
        ScheduleRule rule;
        rule.value = ScheduleRule::Weekdays{9, 30, std::move(days)};
        return TaskFormat::ruleText(rule, {}, calendar);
    };
    // Day 0 is Sunday. Order, repeats and values outside 0 to 6 do not count, so {6, 0, 0} is the
    // weekend and {1, 2, 3, 4, 5, 9} the working days. An empty list reads as working days, but
    // {7, 8}, which has entries and no valid one, leaves just the blank and the clock.
    EXPECT_EQ(weekday({0, 6}), KitResources::tr("周末 %@", {clock}));
    EXPECT_EQ(weekday({6, 0, 0}), KitResources::tr("周末 %@", {clock}));
    EXPECT_EQ(weekday({1, 2, 3, 4, 5, 9}), KitResources::tr("工作日 %@", {clock}));
    EXPECT_EQ(weekday({}), KitResources::tr("工作日 %@", {clock}));
    EXPECT_EQ(weekday({0, 1, 2, 3, 4, 5, 6}), KitResources::tr("每天 %@", {clock}));
    EXPECT_EQ(weekday({3}), KitResources::tr("每%@ %@", {TaskFormat::weekdayName(3, calendar), clock}));
    EXPECT_EQ(weekday({3, 1}), TaskFormat::weekdayName(1, calendar) + KitResources::tr("、") +
                                   TaskFormat::weekdayName(3, calendar) + " " + clock);
    EXPECT_EQ(weekday({7, 8}), " " + clock);
    EXPECT_NE(TaskFormat::weekdayName(0, calendar), TaskFormat::weekdayName(1, calendar));
    EXPECT_EQ(TaskFormat::weekdayName(7, calendar), "");
    const auto interval = [&](std::int64_t minutes) {
        ScheduleRule rule;
        rule.value = ScheduleRule::Interval{minutes};
        return TaskFormat::ruleText(rule, {}, calendar);
    };
    // The largest unit that divides the minutes evenly is used: 90 stays in minutes, 120 / 60
    // gives 2 hours and 2880 / 1440 gives 2 days. 0 divides by a day too, hence 0 days.
    EXPECT_EQ(interval(90), KitResources::tr("每 %lld 分钟", {90}));
    EXPECT_EQ(interval(120), KitResources::tr("每 %lld 小时", {2}));
    EXPECT_EQ(interval(2880), KitResources::tr("每 %lld 天", {2}));
    EXPECT_EQ(interval(0), KitResources::tr("每 %lld 天", {0}));

    // 2026-03-10 10:00 in Shanghai, a Tuesday.
    const std::int64_t nowMs = 1'773'108'000'000;
    const auto now = TaskFormat::Date(std::chrono::milliseconds(nowMs));
    const auto jm = [&](std::int64_t ms) {
        return domain::AppDateFormatters::formatter("jm", calendar)->format(ms);
    };
    const std::int64_t day = 86'400'000;
    EXPECT_EQ(TaskFormat::dayTime(nowMs + 3'600'000, now, calendar),
              KitResources::tr("今天 %@", {jm(nowMs + 3'600'000)}));
    EXPECT_EQ(TaskFormat::dayTime(nowMs - day, now, calendar),
              KitResources::tr("昨天 %@", {jm(nowMs - day)}));
    // A nearby future day is named by weekday. At 7 days that name would repeat today's, so the
    // date is used; two days back gets the date as well.
    EXPECT_EQ(TaskFormat::dayTime(nowMs + 3 * day, now, calendar),
              TaskFormat::weekdayName(5, calendar) + " " + jm(nowMs + 3 * day)); // Friday
    EXPECT_EQ(TaskFormat::dayTime(nowMs + 7 * day, now, calendar),
              domain::AppDateFormatters::formatter("MMMd", calendar)->format(nowMs + 7 * day) + " " +
                  jm(nowMs + 7 * day));
    EXPECT_EQ(TaskFormat::dayTime(nowMs - 2 * day, now, calendar),
              domain::AppDateFormatters::formatter("MMMd", calendar)->format(nowMs - 2 * day) + " " +
                  jm(nowMs - 2 * day));

    // Seconds are rounded down: 3599 / 60 gives 59 minutes and 172799 / 3600 gives 47 hours.
    // Minutes stand beside hours only below 86400 and only when they are not zero. Days begin at
    // 172800, so 86400 still reads as 24 hours. Zero and past times share one text.
    const std::vector<std::pair<std::int64_t, std::string>> countdowns = {
        {-5, KitResources::tr("即将开始")},
        {0, KitResources::tr("即将开始")},
        {59, KitResources::tr("1 分钟内")},
        {60, KitResources::tr("%lld 分钟后", {1})},
        {3599, KitResources::tr("%lld 分钟后", {59})},
        {3600, KitResources::tr("%lld 小时后", {1})},
        {3660, KitResources::tr("%lld 小时 %lld 分后", {1, 1})},
        {86399, KitResources::tr("%lld 小时 %lld 分后", {23, 59})},
        {86400, KitResources::tr("%lld 小时后", {24})},
        {172799, KitResources::tr("%lld 小时后", {47})},
        {172800, KitResources::tr("%lld 天后", {2})},
    };
    for (const auto& [seconds, expected] : countdowns) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(TaskFormat::countdown(nowMs + seconds * 1000, now), expected);
    }

    auto paused = boardSchedule("p", ScheduleKind::agent, false, nowMs + 60'000);
    EXPECT_EQ(TaskFormat::nextRunText(paused, now, calendar), KitResources::tr("已暂停"));
    auto once = boardSchedule("o", ScheduleKind::agent, true, std::nullopt);
    once.rule.value = ScheduleRule::Once{nowMs};
    EXPECT_EQ(TaskFormat::nextRunText(once, now, calendar), KitResources::tr("已完成"));
    EXPECT_EQ(
        TaskFormat::nextRunText(boardSchedule("d", ScheduleKind::agent, true, std::nullopt), now, calendar),
        "\u2014");
    EXPECT_EQ(
        TaskFormat::nextRunText(boardSchedule("n", ScheduleKind::agent, true, nowMs + 60'000), now, calendar),
        KitResources::tr("%@（%@）", {TaskFormat::dayTime(nowMs + 60'000, now, calendar),
                                      KitResources::tr("%lld 分钟后", {1})}));

    const auto today = TaskFormat::dayTime(nowMs, now, calendar);
    ScheduleResult failed{
        ScheduleResult::Status::error, nowMs, std::nullopt, std::string("   "), std::nullopt, std::nullopt};
    // An error of blanks counts as none, so no colon follows; a real one is trimmed first.
    EXPECT_EQ(TaskFormat::resultText(failed, now, calendar).first, KitResources::tr("%@ · 失败", {today}));
    failed.error = " disk full ";
    EXPECT_EQ(TaskFormat::resultText(failed, now, calendar).first,
              KitResources::tr("%@ · 失败：%@", {today, std::string("disk full")}));
    ScheduleResult skipped{ScheduleResult::Status::skipped, nowMs,       std::nullopt, std::nullopt,
                           std::string("missed"),           std::nullopt};
    EXPECT_EQ(TaskFormat::resultText(skipped, now, calendar),
              std::make_pair(today + " · " + KitResources::tr("电脑当时未开机，已跳过"),
                             ScheduleResult::Status::skipped));
    ScheduleResult done{ScheduleResult::Status::success, nowMs, std::nullopt, std::nullopt, std::nullopt,
                        std::string(" Built it ")};
    // Success shows the trimmed summary without a status word.
    EXPECT_EQ(TaskFormat::resultText(done, now, calendar).first, today + " · Built it");
}

} // namespace
} // namespace zentrova::kit
