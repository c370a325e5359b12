/*
 * Checks how reminders become local notifications: a schedule rule gives its next fire time and a
 * trigger, and the planner turns a list of reminders into notifications to schedule and pending
 * identifiers to cancel. A plan depends on the time, the calendar's zone, the quiet hours, the
 * fire times already handled and what is pending, so the tests pass all of these in with fixed
 * times. Rules and quiet hours are tested by themselves before whole plans. Last come the
 * identifier formats, the strict JSON coding and the localized texts.
 */
#include "kit/Localization/KitResources.hpp"
#include "kit/Tasks/ReminderLocalNotificationPlanner.hpp"
#include "kit/Tasks/ReminderPushPayload.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>

using namespace zentrova::kit;
namespace planner = zentrova::kit::ReminderLocalNotificationPlanner;
using zentrova::domain::AppCalendar;
using zentrova::platform::JsonError;
namespace json = zentrova::platform::json;

namespace {

using RPDate = AppCalendar::Date;

RPDate rpUtc(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

std::int64_t rpMs(RPDate date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

AppCalendar rpZone(const char* zone) {
    return AppCalendar{"gregorian", zone};
}

// The trigger's weekday is one higher than the rule's: a rule counts Sunday as 0, a trigger as 1.
// So rule day 3, Wednesday, is expected as 4. An absent weekday repeats daily.
ReminderLocalTrigger rpRepeating(std::optional<std::int64_t> weekday, std::int64_t hour,
                                 std::int64_t minute) {
    return ReminderCalendarTrigger{{std::nullopt, std::nullopt, std::nullopt, hour, minute, weekday}, true};
}

ReminderLocalTrigger rpOneShot(std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h,
                               std::int64_t mi) {
    return ReminderCalendarTrigger{{y, mo, d, h, mi, std::nullopt}, false};
}

ScheduleRule rpWeekdays(std::optional<std::vector<std::int64_t>> days) {
    return ScheduleRule{ScheduleRule::Weekdays{9, 0, std::move(days)}};
}

ReminderFallback rpReminder(std::string computer, std::string schedule, ScheduleRule rule,
                            bool enabled = true) {
    return ReminderFallback{std::move(computer), std::move(schedule), "stretch", std::move(rule), enabled};
}

// Stands in for the phone's notification centre: the app removes the cancelled identifiers and
// schedules the plan's notifications under theirs.
struct RPFakeCentre {
    // Keyed by identifier, so scheduling under an identifier that is already pending replaces it
    // and adds no second entry.
    std::map<std::string, RPDate> pending;
    std::vector<ReminderPendingLocalNotification> list() const {
        std::vector<ReminderPendingLocalNotification> out;
        for (const auto& [id, date] : pending)
            out.push_back({id, date});
        return out;
    }
    // Cancelling comes first. In the other order, an identifier that is both cancelled and planned
    // would be lost.
    void apply(const ReminderLocalNotificationPlan& plan) {
        for (const auto& id : plan.cancelledIdentifiers)
            pending.erase(id);
        for (const auto& n : plan.notifications)
            pending[n.identifier] = n.fireDate;
    }
};

} // namespace

TEST(ReminderPlannerTest, NextOccurrencesOfEachRule) {
    // 2026-03-03 is a Tuesday, rule day 2; the weekday cases below count from it.
    const RPDate tueNine = rpUtc(2026, 3, 3, 9, 0);
    const RPDate tueEightFiftyNine = rpUtc(2026, 3, 3, 8, 59);
    struct Case {
        const char* name;
        ScheduleRule rule;
        RPDate now;
        std::optional<RPDate> fire;
        std::optional<ReminderLocalTrigger> trigger;
    };
    // An occurrence lies strictly after now, so 09:00 at 09:00 is tomorrow. Days 1 and 3 give
    // Wednesday as a one-shot, because a repeating trigger holds a single weekday; days 9, 2, 2
    // shrink to day 2 and can repeat. A list with no usable day, such as 7, gives nothing, whereas
    // an empty list means Monday to Friday. Intervals are minutes with a floor of one: -5 gives 60
    // seconds, 15 gives 900.
    const Case cases[] = {
        {"daily at its own minute goes to tomorrow", ScheduleRule{ScheduleRule::Daily{9, 0}}, tueNine,
         rpUtc(2026, 3, 4, 9, 0), rpRepeating(std::nullopt, 9, 0)},
        {"daily a minute early is today", ScheduleRule{ScheduleRule::Daily{9, 0}}, tueEightFiftyNine,
         rpUtc(2026, 3, 3, 9, 0), rpRepeating(std::nullopt, 9, 0)},
        {"daily hour outside the day", ScheduleRule{ScheduleRule::Daily{24, 0}}, tueNine, std::nullopt,
         std::nullopt},
        {"daily minute outside the hour", ScheduleRule{ScheduleRule::Daily{9, 60}}, tueNine, std::nullopt,
         std::nullopt},
        {"one weekday repeats", rpWeekdays(std::vector<std::int64_t>{3}), tueEightFiftyNine,
         rpUtc(2026, 3, 4, 9, 0), rpRepeating(4, 9, 0)},
        {"one usable weekday among bad ones", rpWeekdays(std::vector<std::int64_t>{9, 2, 2}),
         tueEightFiftyNine, rpUtc(2026, 3, 3, 9, 0), rpRepeating(3, 9, 0)},
        {"two weekdays give the earlier once", rpWeekdays(std::vector<std::int64_t>{1, 3}), tueEightFiftyNine,
         rpUtc(2026, 3, 4, 9, 0), rpOneShot(2026, 3, 4, 9, 0)},
        {"absent days are Monday to Friday", rpWeekdays(std::nullopt), tueNine, rpUtc(2026, 3, 4, 9, 0),
         rpOneShot(2026, 3, 4, 9, 0)},
        {"empty days are Monday to Friday", rpWeekdays(std::vector<std::int64_t>{}), rpUtc(2026, 3, 6, 9, 0),
         rpUtc(2026, 3, 9, 9, 0), rpOneShot(2026, 3, 9, 9, 0)},
        {"day 7 is no day", rpWeekdays(std::vector<std::int64_t>{7}), tueNine, std::nullopt, std::nullopt},
        {"day -1 is no day", rpWeekdays(std::vector<std::int64_t>{-1}), tueNine, std::nullopt, std::nullopt},
        {"interval 0", ScheduleRule{ScheduleRule::Interval{0}}, tueNine, tueNine + std::chrono::seconds(60),
         ReminderTimeIntervalTrigger{60, true}},
        {"interval 1", ScheduleRule{ScheduleRule::Interval{1}}, tueNine, tueNine + std::chrono::seconds(60),
         ReminderTimeIntervalTrigger{60, true}},
        {"interval negative", ScheduleRule{ScheduleRule::Interval{-5}}, tueNine,
         tueNine + std::chrono::seconds(60), ReminderTimeIntervalTrigger{60, true}},
        {"interval 15", ScheduleRule{ScheduleRule::Interval{15}}, tueNine,
         tueNine + std::chrono::seconds(900), ReminderTimeIntervalTrigger{900, true}},
        {"interval beyond the clock",
         ScheduleRule{ScheduleRule::Interval{std::numeric_limits<std::int64_t>::max()}}, tueNine,
         std::nullopt, std::nullopt},
        {"once now", ScheduleRule{ScheduleRule::Once{rpMs(tueNine)}}, tueNine, std::nullopt, std::nullopt},
        {"once past", ScheduleRule{ScheduleRule::Once{rpMs(tueNine) - 1}}, tueNine, std::nullopt,
         std::nullopt},
        {"once ahead", ScheduleRule{ScheduleRule::Once{rpMs(tueNine) + 300000}}, tueNine,
         rpUtc(2026, 3, 3, 9, 5), rpOneShot(2026, 3, 3, 9, 5)},
        {"once beyond the clock", ScheduleRule{ScheduleRule::Once{std::numeric_limits<std::int64_t>::max()}},
         tueNine, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto next = planner::nextOccurrence(c.rule, c.now, rpZone("UTC"));
        // This has to be an ASSERT: after a mismatch, c.fire could be empty when it is
        // dereferenced below.
        ASSERT_EQ(next.has_value(), c.fire.has_value());
        if (next) {
            EXPECT_EQ(rpMs(next->first), rpMs(*c.fire));
            EXPECT_EQ(next->second, *c.trigger);
        }
    }
}

TEST(ReminderPlannerTest, OccurrencesFollowTheCalendarsZone) {
    struct Case {
        const char* name;
        const char* zone;
        ScheduleRule rule;
        RPDate now;
        RPDate fire;
        // Absent here means that the trigger is not checked, unlike in the test above, where it
        // goes with no occurrence.
        std::optional<ReminderLocalTrigger> trigger;
    };
    // On 25 October 02:30 comes twice in Berlin, at 00:30 UTC and at 01:30 UTC; the first is
    // taken. Kolkata is at UTC+5:30, so 20:05 UTC on the 3rd is 01:35 on the 4th, and the trigger
    // holds that local date. In the weekday case 20:00 UTC is already Wednesday 01:30 there, so
    // day 3 fires the same local morning.
    const Case cases[] = {
        // 02:30 does not exist on the night the clocks go forward: the first time after the gap.
        {"skipped daily time", "Europe/Berlin", ScheduleRule{ScheduleRule::Daily{2, 30}},
         rpUtc(2026, 3, 28, 12, 0), rpUtc(2026, 3, 29, 1, 0), std::nullopt},
        {"repeated daily time takes the first", "Europe/Berlin", ScheduleRule{ScheduleRule::Daily{2, 30}},
         rpUtc(2026, 10, 24, 12, 0), rpUtc(2026, 10, 25, 0, 30), std::nullopt},
        {"winter offset", "Europe/Berlin", ScheduleRule{ScheduleRule::Daily{9, 0}}, rpUtc(2026, 3, 3, 0, 0),
         rpUtc(2026, 3, 3, 8, 0), rpRepeating(std::nullopt, 9, 0)},
        {"half-hour offset", "Asia/Kolkata", ScheduleRule{ScheduleRule::Daily{9, 0}}, rpUtc(2026, 3, 3, 0, 0),
         rpUtc(2026, 3, 3, 3, 30), std::nullopt},
        {"half-hour offset crosses the date", "Asia/Kolkata",
         ScheduleRule{ScheduleRule::Once{rpMs(rpUtc(2026, 3, 3, 20, 5))}}, rpUtc(2026, 3, 3, 0, 0),
         rpUtc(2026, 3, 3, 20, 5), rpOneShot(2026, 3, 4, 1, 35)},
        {"weekday in the local date", "Asia/Kolkata", rpWeekdays(std::vector<std::int64_t>{3, 5}),
         rpUtc(2026, 3, 3, 20, 0), rpUtc(2026, 3, 4, 3, 30), rpOneShot(2026, 3, 4, 9, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto next = planner::nextOccurrence(c.rule, c.now, rpZone(c.zone));
        ASSERT_TRUE(next);
        EXPECT_EQ(rpMs(next->first), rpMs(c.fire));
        if (c.trigger) {
            EXPECT_EQ(next->second, *c.trigger);
        }
    }
}

TEST(ReminderPlannerTest, QuietHours) {
    struct Case {
        std::int64_t start;
        std::int64_t end;
        std::vector<std::int64_t> quiet;
        std::vector<std::int64_t> loud;
    };
    // The start hour is quiet and the end hour is not, and 22 to 7 wraps past midnight. Equal
    // hours make the whole day quiet. An hour outside 0 to 23 switches the range off: with 22 to
    // 24 even 22 is loud.
    const Case cases[] = {
        {22, 7, {22, 23, 0, 6}, {7, 21}}, {1, 5, {1, 4}, {0, 5, 23}}, {8, 8, {0, 8, 23}, {}},
        {22, 24, {}, {22, 23, 0}},        {-1, 7, {}, {0, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end));
        for (const auto hour : c.quiet)
            EXPECT_TRUE(ReminderQuietHours::isQuietHour(hour, c.start, c.end)) << hour;
        for (const auto hour : c.loud)
            EXPECT_FALSE(ReminderQuietHours::isQuietHour(hour, c.start, c.end)) << hour;
    }
    // The hour asked about has the same limits: 24 is not taken as 0, which this range would call
    // quiet.
    EXPECT_FALSE(ReminderQuietHours::isQuietHour(24, 22, 7));
    const ReminderQuietHours night{true, 22, 7};
    const auto utc = rpZone("UTC");
    // Just the hour counts, so 06:59 is still quiet and 07:00 is not.
    EXPECT_TRUE(night.suppresses(rpUtc(2026, 3, 3, 23, 30), utc));
    EXPECT_TRUE(night.suppresses(rpUtc(2026, 3, 3, 6, 59), utc));
    EXPECT_FALSE(night.suppresses(rpUtc(2026, 3, 3, 7, 0), utc));
    EXPECT_FALSE(night.suppresses(rpUtc(2026, 3, 3, 21, 59), utc));
    // 21:00 UTC is 02:30 in Kolkata.
    EXPECT_TRUE(night.suppresses(rpUtc(2026, 3, 3, 21, 0), rpZone("Asia/Kolkata")));
    EXPECT_FALSE(ReminderQuietHours::disabled.suppresses(rpUtc(2026, 3, 3, 23, 30), utc));
}

TEST(ReminderPlannerTest, PlansSkipCoveredQuietAndDisabledReminders) {
    const auto utc = rpZone("UTC");
    const RPDate now = rpUtc(2026, 3, 3, 8, 59);
    const std::int64_t nine = rpMs(rpUtc(2026, 3, 3, 9, 0));
    const auto daily = ScheduleRule{ScheduleRule::Daily{9, 0}};
    // Returns the number of notifications, for one daily reminder at 09:00 unless others are
    // given. An empty list stands for that default, so a plan without reminders has to be tested
    // through planner::plan directly.
    const auto only = [&](std::vector<ReminderFireKey> handled,
                          ReminderQuietHours quiet = ReminderQuietHours::disabled,
                          std::vector<ReminderFallback> reminders = {}) {
        if (reminders.empty())
            reminders = {rpReminder("c1", "s1", daily)};
        return planner::plan(reminders, {}, handled, quiet, "T", now, utc).notifications.size();
    };
    EXPECT_EQ(planner::plan({}, {}, {}, ReminderQuietHours::disabled, "T", now, utc),
              ReminderLocalNotificationPlan{});
    EXPECT_EQ(only({}), 1u);
    // A handled fire time covers the planned one up to two minutes either way, both ends included:
    // 120000 ms off is covered, 120001 is not.
    EXPECT_EQ(only({{"c1", "s1", nine + 120000}}), 0u);
    EXPECT_EQ(only({{"c1", "s1", nine - 120000}}), 0u);
    EXPECT_EQ(only({{"c1", "s1", nine + 120001}}), 1u);
    EXPECT_EQ(only({{"c2", "s1", nine}}), 1u);
    EXPECT_EQ(only({}, {true, 8, 8}), 0u);
    // The quiet hours are applied to the fire time, not to now: 08:59 is outside 9 to 10, but
    // 09:00 is inside.
    EXPECT_EQ(only({}, {true, 9, 10}), 0u);
    EXPECT_EQ(only({}, {true, 22, 24}), 1u);
    EXPECT_EQ(only({}, {}, {rpReminder("c1", "s1", daily, false)}), 0u);
    // 21:50 every 15 minutes fires at 22:05, inside the quiet hours: nothing in this plan.
    EXPECT_TRUE(planner::plan({rpReminder("c1", "s1", ScheduleRule{ScheduleRule::Interval{15}})}, {}, {},
                              {true, 22, 7}, "T", rpUtc(2026, 3, 3, 21, 50), utc)
                    .notifications.empty());

    const auto plan = planner::plan({rpReminder("c1", "s1", daily)}, {}, {}, ReminderQuietHours::disabled,
                                    "Title", now, utc);
    ASSERT_EQ(plan.notifications.size(), 1u);
    // The prompt "stretch" does not appear in the notification; the body is the default text.
    EXPECT_EQ(plan.notifications[0],
              (ReminderLocalNotification{"kx.reminder.c1.s1", "c1", "s1", "Title", planner::defaultBody(),
                                         rpUtc(2026, 3, 3, 9, 0), rpRepeating(std::nullopt, 9, 0)}));
}

TEST(ReminderPlannerTest, PlansKeepTheEarliestSixtyFourInOrder) {
    std::vector<ReminderFallback> reminders;
    const RPDate now = rpUtc(2026, 3, 3, 0, 0);
    // Seventy reminders, added latest first. i / 2 puts two in each minute: i = 0 and 1 fire after
    // one minute, 2 and 3 after two. Starting at 100 keeps the ids at three digits, so their
    // string order is their numeric order.
    for (int i = 69; i >= 0; --i)
        reminders.push_back(rpReminder("c", "s" + std::to_string(100 + i),
                                       ScheduleRule{ScheduleRule::Once{rpMs(now) + 60000 * (1 + i / 2)}}));
    const auto plan = planner::plan(reminders, {}, {}, ReminderQuietHours::disabled, "T", now, rpZone("UTC"));
    ASSERT_EQ(plan.notifications.size(), planner::maxPending);
    // Expects s100 to s163, sorted by fire time and, within a minute, by id; the input order would
    // put s101 before s100. The six latest, s164 to s169, are dropped.
    for (std::size_t i = 0; i < plan.notifications.size(); ++i)
        EXPECT_EQ(plan.notifications[i].scheduleId, "s" + std::to_string(100 + i)) << i;
}

TEST(ReminderPlannerTest, PlansCancelAndDeduplicatePendingNotifications) {
    const auto utc = rpZone("UTC");
    const RPDate now = rpUtc(2026, 3, 3, 8, 0);
    const RPDate nine = rpUtc(2026, 3, 3, 9, 0);
    const std::vector<ReminderPendingLocalNotification> existing = {
        {"kx.reminder.c1.s1", nine},
        {"other.app.1", nine},
        {"kx.reminder.c1.gone", rpUtc(2026, 3, 3, 7, 0)},
        {"other.app.1", nine},
        {"kx.reminder.c1.gone", rpUtc(2026, 3, 3, 7, 0)},
        {"kx.reminder.c9", nine},
    };
    // Each handled time is within two minutes of its reminder: 07:01 against 07:00, and 08:58
    // against 09:00.
    const std::vector<ReminderFireKey> handled = {{"c1", "gone", rpMs(rpUtc(2026, 3, 3, 7, 1))},
                                                  {"c1", "s1", rpMs(nine) - 120000}};
    const auto plan = planner::plan({rpReminder("c1", "s1", ScheduleRule{ScheduleRule::Daily{9, 0}}),
                                     rpReminder("c1", "s2", ScheduleRule{ScheduleRule::Daily{10, 0}})},
                                    existing, handled, ReminderQuietHours::disabled, "T", now, utc);
    ASSERT_EQ(plan.notifications.size(), 1u);
    EXPECT_EQ(plan.notifications[0].identifier, "kx.reminder.c1.s2");
    // What is pending but not planned gets cancelled, whatever its identifier looks like. The list
    // is sorted and holds each identifier once, although the input has repeats.
    EXPECT_EQ(plan.cancelledIdentifiers, (std::vector<std::string>{"kx.reminder.c1.gone", "kx.reminder.c1.s1",
                                                                   "kx.reminder.c9", "other.app.1"}));
    // These are the pending entries that a handled fire time covers; they are cancelled as well.
    // The other two cancelled identifiers name no computer and schedule to compare, so they are
    // missing here.
    EXPECT_EQ(plan.dedupedIdentifiers,
              (std::vector<std::string>{"kx.reminder.c1.gone", "kx.reminder.c1.s1"}));
}

TEST(ReminderPlannerTest, ASecondPlanAppliedChangesNothing) {
    const auto zone = rpZone("Europe/Berlin");
    // Both plans must use the same now: the interval rule fires 30 minutes after it, so a later
    // now would move that notification. The date also puts s1 in Berlin's skipped hour.
    const RPDate now = rpUtc(2026, 3, 28, 12, 0);
    const std::vector<ReminderFallback> reminders = {
        rpReminder("c1", "s1", ScheduleRule{ScheduleRule::Daily{2, 30}}),
        rpReminder("c1", "s2", rpWeekdays(std::nullopt)),
        rpReminder("c2", "s1", ScheduleRule{ScheduleRule::Interval{30}}),
    };
    RPFakeCentre centre;
    centre.pending["kx.reminder.c3.old"] = now;
    const auto first =
        planner::plan(reminders, centre.list(), {}, ReminderQuietHours::disabled, "T", now, zone);
    centre.apply(first);
    const auto before = centre.pending;
    const auto second =
        planner::plan(reminders, centre.list(), {}, ReminderQuietHours::disabled, "T", now, zone);
    centre.apply(second);
    EXPECT_EQ(centre.pending, before);
    EXPECT_EQ(first.cancelledIdentifiers, std::vector<std::string>{"kx.reminder.c3.old"});
    // The second plan lists the same notifications again and does not leave out pending ones; the
    // shared identifiers are what prevents duplicates.
    EXPECT_EQ(second, (ReminderLocalNotificationPlan{first.notifications, {}, {}}));
    EXPECT_EQ(centre.pending.size(), 3u);
    EXPECT_EQ(rpMs(centre.pending.at("kx.reminder.c1.s1")), rpMs(rpUtc(2026, 3, 29, 1, 0)));
}

TEST(ReminderPlannerTest, IdentifiersAndPushMessageIds) {
    EXPECT_EQ(planner::identifier("c1", "s1"), "kx.reminder.c1.s1");
    EXPECT_TRUE(planner::matches("kx.reminder.c1.s1", "c1", "s1"));
    // A further part after a dot still matches the schedule, but s10 does not match s1: after the
    // schedule id there must be a dot or the end.
    EXPECT_TRUE(planner::matches("kx.reminder.c1.s1.2", "c1", "s1"));
    EXPECT_FALSE(planner::matches("kx.reminder.c1.s10", "c1", "s1"));
    EXPECT_FALSE(planner::matches("kx.reminder.c1", "c1", "s1"));

    using Owner = std::optional<std::pair<std::string, std::string>>;
    // The first dot after the prefix ends the computer id, and the rest is the schedule id, dots
    // included. So a name ending in "s1.x" belongs to "s1.x" here, although matches accepts
    // "kx.reminder.c1.s1.2" for s1. An empty part gives no owner.
    const std::pair<const char*, Owner> owners[] = {
        {"kx.reminder.c1.s1", std::pair{std::string("c1"), std::string("s1")}},
        {"kx.reminder.c1.s1.x", std::pair{std::string("c1"), std::string("s1.x")}},
        {"kx.reminder.c1", std::nullopt},
        {"kx.reminder..s1", std::nullopt},
        {"kx.reminder.c1.", std::nullopt},
        {"kx.remind.c1.s1", std::nullopt},
    };
    for (const auto& [identifier, owner] : owners)
        EXPECT_EQ(planner::scheduleFrom(identifier), owner) << identifier;

    // The number after the last dash is the fire time, so the id before it may hold dashes. A plus
    // sign is accepted but needs digits. Trailing letters, a number beyond 64 bits, another prefix
    // or an absent id give the fallback, 7.
    const std::pair<std::optional<std::string>, std::int64_t> messages[] = {
        {"reminder-ab-cd-1700000000000", 1700000000000},
        {"reminder-abc-+42", 42},
        {"reminder-abc", 7},
        {"reminder-abc-", 7},
        {"reminder-abc-+", 7},
        {"reminder-abc-12x", 7},
        {"reminder-abc-99999999999999999999", 7},
        {"push-abc-12", 7},
        {std::nullopt, 7},
    };
    for (const auto& [id, expected] : messages)
        EXPECT_EQ(ReminderPushPayload::fireTime(id, 7), expected) << id.value_or("<absent>");
}

TEST(ReminderPlannerTest, FallbacksAndFireKeysCodeStrictly) {
    Schedule schedule;
    schedule.id = "s1";
    schedule.kind = ScheduleKind::agent;
    schedule.prompt = "p";
    schedule.rule = rpWeekdays(std::vector<std::int64_t>{1});
    EXPECT_EQ(ReminderFallback::make(schedule, "c1"), std::nullopt);
    schedule.kind = ScheduleKind::reminder;
    // A disabled schedule still gets a fallback that carries the flag; leaving it out is the
    // planner's job.
    schedule.enabled = false;
    const auto fallback = ReminderFallback::make(schedule, "c1");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->id(), "c1/s1");
    EXPECT_EQ(
        json::writeCompact(fallback->encode()),
        R"({"computerId":"c1","enabled":false,"prompt":"p","rule":{"days":[1],"hour":9,"minute":0,"type":"weekdays"},"scheduleId":"s1"})");
    EXPECT_EQ(ReminderFallback::decode(fallback->encode()), *fallback);
    // A missing "enabled" is an error and is not filled in with a default.
    EXPECT_THROW(
        ReminderFallback::decode(json::parse(
            R"({"computerId":"c1","scheduleId":"s1","prompt":"p","rule":{"type":"daily","hour":1,"minute":2}})")),
        JsonError);
    EXPECT_THROW(
        ReminderFallback::decode(json::parse(
            R"({"computerId":"c1","scheduleId":"s1","prompt":"p","enabled":true,"rule":{"type":"yearly"}})")),
        JsonError);

    const ReminderFireKey key{"c1", "s1", 1700000000000};
    EXPECT_EQ(ReminderFireKey::decode(key.encode()), key);
    EXPECT_EQ(std::hash<ReminderFireKey>{}(ReminderFireKey::decode(key.encode())),
              std::hash<ReminderFireKey>{}(key));
    EXPECT_THROW(
        ReminderFireKey::decode(json::parse(R"({"computerId":"c1","scheduleId":"s1","fireTime":"1"})")),
        JsonError);
    EXPECT_FALSE(ReminderFireKey::any({}, "c1", "s1", 1));
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    constexpr auto bottom = std::numeric_limits<std::int64_t>::min();
    // The distance between the two ends of the range does not fit in a signed 64-bit number, so a
    // plain subtraction would overflow. The times must count as too far apart even with the
    // largest tolerance.
    EXPECT_FALSE((ReminderFireKey{"c", "s", top}.covers("c", "s", bottom, top)));
    // Adding a tolerance to this key's time would overflow, yet times 5 ms apart must count as
    // covered.
    EXPECT_TRUE((ReminderFireKey{"c", "s", top}.covers("c", "s", top - 5)));
}

TEST(ReminderPlannerTest, TitleAndBodyInBothLanguages) {
    using zentrova::domain::ZVLanguage;
    // The Chinese text is the lookup key, so zhHans returns the key itself. The English text has a
    // typographic apostrophe, which a plain one would not equal.
    EXPECT_EQ(KitResources::tr(ZVLanguage::en, "提醒"), "Reminder");
    EXPECT_EQ(KitResources::tr(ZVLanguage::en, "时间到了"), "It\u2019s time");
    EXPECT_EQ(KitResources::tr(ZVLanguage::zhHans, "提醒"), "提醒");
    EXPECT_EQ(KitResources::tr(ZVLanguage::zhHans, "时间到了"), "时间到了");
    EXPECT_EQ(planner::defaultTitle(), KitResources::tr("提醒"));
}
