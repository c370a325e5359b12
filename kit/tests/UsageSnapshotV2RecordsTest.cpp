// The records of the second usage format: what each reads tolerantly, what fails it, and what its
// members compute.

#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "kit/tests/UsageSnapshotV2Fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;
namespace json = zentrova::platform::json;

namespace {

// Runs JSON texts through the fixtures' decodeText for the usage record types and checks the error
// message, the decoded members or the text obtained by encoding the result again. Rejected texts
// go through failureOf and accepted ones through decoded, and both report a wrong outcome
// themselves, so the tests can stay tables of input and expectation. Encoded text has its keys in
// alphabetical order, so an expected text can differ in order from its input. The later tests
// build records in code and check computed members: fresh tokens, the local day, the day series
// and the remaining percentage. The tests share no mutable state.
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();

/// The failure's message of a record that must not decode.
template <typename T>
std::string failureOf(const std::string& text) {
    auto decoded = decodeText<T>(text);
    // The expectation is non-fatal because gtest's fatal assertions cannot be used in a function
    // that returns a value. After an unexpected success the caller still gets the error string and
    // goes on with its own checks.
    EXPECT_FALSE(decoded.value) << text;
    return decoded.error;
}

// Returns the record by value. A failed decode is reported together with its text and error, then
// a default T stands in, so the optional is not dereferenced while empty and the caller's
// remaining checks still run. T must therefore be default constructible.
template <typename T>
T decoded(const std::string& text) {
    auto d = decodeText<T>(text);
    if (!d.value) {
        ADD_FAILURE() << text << ": " << d.error;
        return T{};
    }
    return *d.value;
}

} // namespace

TEST(UsageSnapshotV2RecordsTest, RecordsWithoutTheirIdentifyingMemberFailWithItsDescription) {
    struct Case {
        std::string description;
        // Every instantiation of failureOf has this signature whatever its record type, so a plain
        // function pointer lets one table cover six types.
        std::string (*failure)(const std::string&);
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"section without agent",
         failureOf<UsageAgentSection>,
         {R"({})", R"({"agent":7,"status":"ok"})", R"({"agent":null})"}},
        {"window without id", failureOf<UsageQuotaWindow>, {R"({"usedPercent":5})", R"({"id":3})"}},
        {"series point without start",
         failureOf<UsageSeriesPoint>,
         {R"({"bucket":"day"})", R"({"start":20250101})"}},
        {"model row without name", failureOf<UsageModelUsage>, {R"({"totalTokens":1})", R"({"model":null})"}},
        {"session without ref", failureOf<UsageSessionV2>, {R"({"projectRef":"a"})", R"({"ref":false})"}},
        {"activity without times",
         failureOf<UsageActivityV2>,
         {R"({"endAt":"2025-01-02T03:04:05Z"})", R"({"startAt":"2025-01-02T03:04:05Z"})",
          R"({"startAt":"2025-01-02T03:04:05Z","endAt":"tomorrow"})"}},
    };
    for (const auto& c : cases)
        for (const auto& text : c.texts) {
            auto message = c.failure(text);
            EXPECT_NE(message.find(c.description), std::string::npos) << text << ": " << message;
            // A member that is present with the wrong type must be reported as missing too:
            // {"agent":7}, {"agent":null} and an "endAt" of "tomorrow" get the same wording as an
            // absent key.
            EXPECT_NE(message.find("missing key"), std::string::npos) << message;
        }
    // The activity names "startAt" even when its end is what is missing; a value that is no object fails.
    EXPECT_NE(failureOf<UsageActivityV2>(R"({"startAt":"2025-01-02T03:04:05Z"})").find("\"startAt\""),
              std::string::npos);
    // Totals and sources decode even from an empty object, so a JSON value of another kind is what
    // can fail them. failureOf makes the expectation itself, which is why its result is dropped
    // here.
    for (const auto* text : {"[]", "\"x\"", "3"}) {
        failureOf<UsageTotalsV2>(text);
        failureOf<UsageSource>(text);
        failureOf<UsageCredits>(text);
    }
}

// Decoding and encoding again shows both halves of the rule at once: a bad value leaves no trace,
// and no null or default is written in its place. Members that do have a default, such as a series
// point's bucket, are the exception and appear in the expected text.
TEST(UsageSnapshotV2RecordsTest, WronglyTypedFieldsReadAsAbsentAndAbsentFieldsAreNeverWritten) {
    // Each case: a record text, and its encoding after decoding.
    const std::vector<std::pair<std::string, std::string>> windows = {
        {R"({"id":"claude.week"})", R"({"id":"claude.week"})"},
        {R"({"id":"w","usedPercent":"40","windowMinutes":1.5,"stale":true})", R"({"id":"w","stale":true})"},
        {R"({"id":"w","windowMinutes":300.0,"planType":3,"source":"x"})", R"({"id":"w"})"},
        {R"({"id":"w","status":"warning","paceConfidence":"high"})",
         R"({"id":"w","paceConfidence":"high","status":"warning"})"},
        {R"({"id":"w","status":"blocked","paceConfidence":"certain"})",
         R"({"id":"w","paceConfidence":"low","status":"unknown"})"},
        {R"({"id":"w","status":7,"paceConfidence":null})", R"({"id":"w"})"},
        {R"({"id":"w","resetsAt":"2025-01-02 03:04:05","observedAt":"2025-01-02T03:04:05Z"})",
         R"({"id":"w","observedAt":"2025-01-02T03:04:05.000Z"})"},
        {R"({"id":"w","windowMinutes":9223372036854775808})", R"({"id":"w"})"},
    };
    // Integers are strict: windowMinutes is dropped for 1.5, for 300.0 although it is whole, and
    // for 9223372036854775808, one above the largest int64. For the enumerations an unrecognised
    // string differs from a wrong type: "blocked" becomes "unknown" and "certain" becomes "low",
    // while 7 and null leave the member absent.
    for (const auto& [in, out] : windows)
        EXPECT_EQ(encodedText(decoded<UsageQuotaWindow>(in)), out) << in;

    const std::vector<std::pair<std::string, std::string>> models = {
        {R"({"model":"","totalTokens":"5","costUSD":1.5})", R"({"costUSD":1.5,"model":""})"},
        {R"({"model":"m","requestCount":2.5,"inputTokens":-3})", R"({"inputTokens":-3,"model":"m"})"},
    };
    // An empty model name still identifies the row, and a negative count such as -3 is kept as
    // read. The record does not judge ranges; that is left to the code that computes with the
    // numbers.
    for (const auto& [in, out] : models)
        EXPECT_EQ(encodedText(decoded<UsageModelUsage>(in)), out) << in;

    // The bucket is filled in as "day" when absent and is then written out, so this encoding is
    // longer than its input.
    EXPECT_EQ(encodedText(decoded<UsageSeriesPoint>(R"({"start":"2025-01-02"})")),
              R"({"bucket":"day","start":"2025-01-02"})");
    // A zero count is a value and not an absence, so freshTokens survives as 0.
    EXPECT_EQ(
        encodedText(decoded<UsageSeriesPoint>(R"({"start":"2025-01-02","bucket":"hour","freshTokens":0})")),
        R"({"bucket":"hour","freshTokens":0,"start":"2025-01-02"})");
    // An unreadable lastActivityAt only drops that member and does not fail the session, whose one
    // requirement is a string ref, even an empty one.
    EXPECT_EQ(
        encodedText(decoded<UsageSessionV2>(R"({"ref":"","managedByPelto":"yes","lastActivityAt":"x"})")),
        R"({"ref":""})");
    EXPECT_EQ(encodedText(decoded<UsageTotalsV2>(R"({})")), "{}");
    EXPECT_EQ(
        encodedText(decoded<UsageTotalsV2>(R"({"start":1,"costUSD":"1","costPartial":1,"totalTokens":0})")),
        R"({"totalTokens":0})");

    // An activity is always a local estimate, whatever it says, and always says so.
    auto activity = decoded<UsageActivityV2>(
        R"({"startAt":"2025-01-02T03:04:05Z","endAt":"2025-01-02T08:04:05.5Z","isLocalEstimate":false,"remainingMinutes":"9","totalTokens":4})");
    EXPECT_TRUE(activity.isLocalEstimate);
    // Times are written with three fractional digits, so 08:04:05.5Z comes back as 08:04:05.500Z
    // and a whole second gains .000.
    EXPECT_EQ(
        encodedText(activity),
        R"({"endAt":"2025-01-02T08:04:05.500Z","isLocalEstimate":true,"startAt":"2025-01-02T03:04:05.000Z","totalTokens":4})");

    // Sources fall back to the unknown kind; credits keep a zero balance.
    const std::vector<std::pair<std::string, std::string>> sources = {
        {R"({})", R"({"kind":"unknown"})"},
        {R"({"kind":"local_log","tool":"t"})", R"({"kind":"unknown","tool":"t"})"},
        {R"({"kind":5,"coverage":"all","tool":"t"})", R"({"kind":"unknown","tool":"t"})"},
        {R"({"kind":"official-api","coverage":{"retentionLimited":true,"from":3}})",
         R"({"coverage":{"retentionLimited":true},"kind":"official-api"})"},
    };
    // Tolerance works level by level: a coverage that is a string is dropped whole, while a
    // coverage object keeps its good retentionLimited and loses only the mistyped from.
    for (const auto& [in, out] : sources)
        EXPECT_EQ(encodedText(decoded<UsageSource>(in)), out) << in;
    EXPECT_EQ(decoded<UsageSource>(R"({"kind":"official-api"})").kind, UsageSourceKind::officialAPI);
    EXPECT_EQ(encodedText(decoded<UsageCredits>(
                  R"({"hasCredits":true,"balance":12.5,"currency":"USD","resetsAt":"soon"})")),
              R"({"balance":12.5,"currency":"USD","hasCredits":true})");
    // The integer 0 in the input is written back as 0.0, because the balance is encoded as a
    // floating-point number.
    EXPECT_EQ(encodedText(decoded<UsageCredits>(R"({"balance":0})")), R"({"balance":0.0})");
    EXPECT_EQ(decoded<UsageCredits>(R"({"balance":0})").balance, 0.0);
    EXPECT_EQ(encodedText(decoded<UsageExtraUsage>(R"({"usedUSD":"3","limitUSD":20,"period":"month"})")),
              R"({"limitUSD":20.0,"period":"month"})");
    EXPECT_EQ(encodedText(UsageExtraUsage{}), "{}");
}

TEST(UsageSnapshotV2RecordsTest, SectionsReadTheirStatusListsAndNestedRecordsTolerantly) {
    auto bare = decoded<UsageAgentSection>(R"({"agent":"codex"})");
    EXPECT_EQ(bare.status, UsageAgentStatus::error);
    // The four lists are written even when empty, unlike the optional members, which vanish. A
    // section with no status counts as an error and not as ok.
    EXPECT_EQ(encodedText(bare),
              R"({"agent":"codex","models":[],"series":[],"sessions":[],"status":"error","windows":[]})");

    const std::vector<std::pair<std::string, UsageAgentStatus>> statuses = {
        {R"("noSource")", UsageAgentStatus::noSource}, {R"("partial")", UsageAgentStatus::partial},
        {R"("no-source")", UsageAgentStatus::error},   {R"(3)", UsageAgentStatus::error},
        {R"(null)", UsageAgentStatus::error},
    };
    // Each status is spliced in as raw JSON, which is why the strings in the table carry their own
    // quotes and why 3 and null can be tried as well. The spelling is exact: "noSource" is
    // recognised, "no-source" falls back to error.
    for (const auto& [status, expected] : statuses)
        EXPECT_EQ(decoded<UsageAgentSection>(R"({"agent":"a","status":)" + status + "}").status, expected)
            << status;

    // One section carries a different mistake in nearly every member, to show that damage stays
    // local: a bad list element, list or nested record is dropped without failing the section or
    // its neighbours.
    auto section = decoded<UsageAgentSection>(R"({"agent":"claude","status":"ok",
        "windows":[{"usedPercent":3},{"id":"claude.week"},7],
        "series":{"start":"2025-01-01"},
        "sessions":[{"ref":"a"},{"projectRef":"b"},{"ref":"c"}],
        "models":"none",
        "today":"lots","week":{"totalTokens":5},"dailyQuality":"session_attributed",
        "activity":{"startAt":"2025-01-02T03:04:05Z"},"credits":[],"extraUsage":{},"futureField":1})");
    // Of three elements one has no id and one is a number, so a single window is left. The
    // assertion is fatal because the next line indexes the list.
    ASSERT_EQ(section.windows.size(), 1u);
    EXPECT_EQ(section.windows[0].id, "claude.week");
    // A lone object where a list is expected is not taken as a list of one; the series simply
    // stays empty.
    EXPECT_TRUE(section.series.empty());
    EXPECT_TRUE(section.models.empty());
    ASSERT_EQ(section.sessions.size(), 2u);
    // The survivors keep their input order: "a" and "c" remain once the session without a ref is
    // gone.
    EXPECT_EQ(section.sessions[1].ref, "c");
    EXPECT_FALSE(section.today);
    EXPECT_EQ(section.week, (UsageTotalsV2{.totalTokens = 5}));
    // The underscore spelling is not recognised, so the member is present as unknown instead of
    // absent. The hyphenated spelling is the one that decodes and encodes.
    EXPECT_EQ(section.dailyQuality, UsageDailyQuality::unknown);
    // An activity without an end fails when decoded on its own; inside a section the same failure
    // only leaves the member empty.
    EXPECT_FALSE(section.activity);
    EXPECT_FALSE(section.credits);
    // An empty object is a valid record with nothing set, so extraUsage is present, while the
    // empty array given for credits is the wrong kind and reads as absent.
    EXPECT_EQ(section.extraUsage, UsageExtraUsage{});
    EXPECT_EQ(decoded<UsageAgentSection>(R"({"agent":"a","dailyQuality":"session-attributed"})").dailyQuality,
              UsageDailyQuality::sessionAttributed);
    EXPECT_NE(encodedText(decoded<UsageAgentSection>(R"({"agent":"a","dailyQuality":"session-attributed"})"))
                  .find(R"("dailyQuality":"session-attributed")"),
              std::string::npos);
}

TEST(UsageSnapshotV2RecordsTest, DocumentsFailOnlyForTheirIdentifyingMembers) {
    // The three required members come without their surrounding braces, so that each case can
    // append further members before closing the object.
    const std::string head = R"("schemaVersion":2,"machineId":"m1","collectedAt":"2025-01-02T03:04:05.678Z")";
    auto minimal = decoded<UsageSnapshotV2>("{" + head + "}");
    EXPECT_TRUE(minimal.agents.empty());
    EXPECT_FALSE(minimal.timeZone);
    EXPECT_FALSE(minimal.collector);
    // The comparison with the fixture's time also shows that the milliseconds, .678, are not lost
    // in decoding.
    EXPECT_EQ(minimal.collectedAt, snapshotTime());
    EXPECT_EQ(encodedText(minimal),
              R"({"agents":[],"collectedAt":"2025-01-02T03:04:05.678Z","machineId":"m1","schemaVersion":2})");

    for (const auto* agents : {R"("x")", "null", R"({"agent":"claude"})"})
        EXPECT_TRUE(decoded<UsageSnapshotV2>("{" + head + R"(,"agents":)" + agents + "}").agents.empty())
            << agents;
    auto mixed = decoded<UsageSnapshotV2>(
        "{" + head +
        R"(,"agents":[{"agent":"claude"},{"status":"ok"},4,{"agent":"codex"}],"timeZone":8,"collector":"app","other":1})");
    // The section without an agent and the number 4 are skipped, and the order of the rest is
    // kept, so "codex" moves from index 3 to index 1.
    ASSERT_EQ(mixed.agents.size(), 2u);
    EXPECT_EQ(mixed.agents[1].agent, "codex");
    EXPECT_FALSE(mixed.timeZone);
    EXPECT_FALSE(mixed.collector);
    // Members the record does not know are not carried through, so decoding and encoding a
    // document drops them.
    EXPECT_EQ(encodedText(mixed).find("other"), std::string::npos);
    auto collector = decoded<UsageSnapshotV2>("{" + head + R"(,"collector":{"app":3,"build":"42"}})");
    // A mistyped app is dropped while the collector itself stays present with its build. The extra
    // parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(collector.collector, (UsageSnapshotV2::Collector{std::nullopt, std::string("42")}));
    EXPECT_EQ(encodedText(UsageSnapshotV2::Collector{}), "{}");
    // Decoding accepts any of these integers as the version and does not insist on 2, so a caller
    // that cares about the version has to compare it.
    EXPECT_EQ(decoded<UsageSnapshotV2>(
                  R"({"schemaVersion":7,"machineId":"m","collectedAt":"2025-01-02T03:04:05Z"})")
                  .schemaVersion,
              7);

    const std::vector<std::string> failing = {
        R"({"schemaVersion":"2","machineId":"m","collectedAt":"2025-01-02T03:04:05Z"})",
        R"({"schemaVersion":2.0,"machineId":"m","collectedAt":"2025-01-02T03:04:05Z"})",
        R"({"machineId":"m","collectedAt":"2025-01-02T03:04:05Z"})",
        R"({"schemaVersion":2,"machineId":1,"collectedAt":"2025-01-02T03:04:05Z"})",
        R"({"schemaVersion":2,"machineId":"m","collectedAt":1735787045})",
        R"([])",
    };
    // The tolerance for optional members ends here: 2.0 is no integer, just as 300.0 was not for
    // windowMinutes, but for a required member it fails the whole document. A collectedAt given as
    // a number fails likewise.
    for (const auto& text : failing)
        failureOf<UsageSnapshotV2>(text);
    auto badDate = failureOf<UsageSnapshotV2>(
        R"({"schemaVersion":2,"machineId":"m","collectedAt":"2025-01-02 03:04:05"})");
    // A collectedAt that is a string but no valid date is quoted in the message. The same text in
    // a window's resetsAt merely reads as absent.
    EXPECT_NE(badDate.find("Invalid date 2025-01-02 03:04:05"), std::string::npos) << badDate;
}

TEST(UsageSnapshotV2RecordsTest, KeysSectionsAndStaleness) {
    EXPECT_EQ(UsageSnapshotV2::key("Mac-1"), "usage.v2.Mac-1");
    EXPECT_EQ(UsageSnapshotV2::machineIdFromKey("usage.v2.Mac-1"), "Mac-1");
    // The prefix must match up to and including its last dot, and something must follow it:
    // "usage.v2." alone names no machine.
    for (const auto* key : {"usage.v2.", "usage.v1.m1", "m1", "usage.v2"})
        EXPECT_EQ(UsageSnapshotV2::machineIdFromKey(key), std::nullopt) << key;

    auto first = fullSection("codex", 1, 1, 1);
    auto second = first;
    // The two sections for the same agent differ only in status, so the status tells which of them
    // a lookup returned.
    second.status = UsageAgentStatus::partial;
    auto s = sampleSnapshotV2("m1", {fullSection("claude", 1, 1, 1), first, second});
    ASSERT_NE(s.section("codex"), nullptr);
    // With duplicate agents the first section in the list wins; the second would report partial.
    EXPECT_EQ(s.section("codex")->status, UsageAgentStatus::ok);
    EXPECT_EQ(s.section("kimi"), nullptr);
    // The limit is inclusive: 900 seconds after the snapshot is still fresh, and 901 is stale.
    EXPECT_FALSE(s.isStale(snapshotTime(900s)));
    EXPECT_TRUE(s.isStale(snapshotTime(901s)));

    auto windowA = first.windows[0];
    auto windowB = windowA;
    windowB.stale = true;
    // The stale flag takes part in equality, so a window that only turned stale compares as
    // changed.
    EXPECT_NE(windowA, windowB);
}

TEST(UsageSnapshotV2RecordsTest, FreshTokensOfTotals) {
    using T = UsageTotalsV2;
    // Input, output and cache writes are summed when all three are usable: 10 + 5 + 2 = 17, with
    // reasoning tokens left out. If one is absent or negative, the sum overflows, or it is zero
    // beside a positive total, the total minus cache reads is used, as in 100 - 40 = 60. Cache
    // reads that are absent, negative or above the total leave no result, but zero parts without
    // any total give 0.
    const std::vector<std::pair<T, std::optional<std::int64_t>>> cases = {
        {T{.inputTokens = 10, .outputTokens = 5, .cacheWriteTokens = 2, .totalTokens = 100}, 17},
        {T{.inputTokens = 0,
           .outputTokens = 0,
           .cacheReadTokens = 40,
           .cacheWriteTokens = 0,
           .totalTokens = 100},
         60},
        {T{.inputTokens = 0, .outputTokens = 0, .cacheWriteTokens = 0, .totalTokens = 100}, std::nullopt},
        {T{.inputTokens = 0, .outputTokens = 0, .cacheWriteTokens = 0}, 0},
        {T{.cacheReadTokens = 40, .totalTokens = 30}, std::nullopt},
        {T{.cacheReadTokens = -1, .totalTokens = 30}, std::nullopt},
        {T{.cacheReadTokens = 10, .totalTokens = 30}, 20},
        {T{.inputTokens = -1,
           .outputTokens = 5,
           .cacheReadTokens = 10,
           .cacheWriteTokens = 2,
           .totalTokens = 30},
         20},
        {T{.inputTokens = int64Max,
           .outputTokens = 1,
           .cacheReadTokens = 5,
           .cacheWriteTokens = 0,
           .totalTokens = 50},
         45},
        {T{.inputTokens = int64Max, .outputTokens = 1, .cacheWriteTokens = 0}, std::nullopt},
        {T{.inputTokens = 1, .outputTokens = 1, .cacheWriteTokens = 1, .reasoningTokens = 99}, 3},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].first.freshTokens(), cases[i].second) << "case " << i;

    // The fresh count is preferred for the headline whenever it is present, even at 0; the total
    // of 50 is used only in its absence.
    EXPECT_EQ((UsageSeriesPoint{"day", "2025-01-01", 50, 0}.headlineTokens()), 0);
    EXPECT_EQ((UsageSeriesPoint{"day", "2025-01-01", 50}.headlineTokens()), 50);
    EXPECT_EQ((UsageSeriesPoint{"day", "2025-01-01"}.headlineTokens()), std::nullopt);
}

TEST(UsageSnapshotV2RecordsTest, TodayBelongsToTheCurrentLocalDay) {
    using namespace std::chrono;
    // 2025-01-01T23:30Z is already 2025-01-02 eight hours east of UTC.
    const auto lateEvening = sys_days{year{2025} / 1 / 1} + hours(23) + minutes(30);
    EXPECT_EQ(UsageAgentSection::localDay(lateEvening, "Asia/Shanghai"), "2025-01-02");
    EXPECT_EQ(UsageAgentSection::localDay(lateEvening, "UTC"), "2025-01-01");
    // Midnight itself already belongs to the new day, and month and day are padded to two digits,
    // which keeps these strings in date order when compared as text.
    EXPECT_EQ(UsageAgentSection::localDay(sys_days{year{2025} / 3 / 4}, "UTC"), "2025-03-04");

    UsageAgentSection s;
    s.agent = "claude";
    s.today = UsageTotalsV2{
        .start = std::string("2025-01-01"), .inputTokens = 100, .outputTokens = 20, .cacheWriteTokens = 5};
    const std::optional<std::string> shanghai = "Asia/Shanghai";
    // The total starts on 2025-01-01, but in Shanghai it is already the 2nd, so yesterday's figure
    // is withheld. With UTC, or without a zone, the same total still counts as today's.
    EXPECT_EQ(s.currentToday(lateEvening, shanghai), std::nullopt);
    EXPECT_EQ(s.currentToday(lateEvening, std::nullopt), s.today);
    EXPECT_EQ(s.currentToday(lateEvening, std::string("UTC")), s.today);
    EXPECT_EQ(s.currentFreshToday(lateEvening, shanghai), std::nullopt);
    // The sum is 100 + 20 + 5 = 125; the case before it shows that a total from another day yields
    // no number at all.
    EXPECT_EQ(s.currentFreshToday(lateEvening, std::nullopt), 125);
    s.today->start.reset();
    // Without a start there is no day to compare, so the total is accepted as current even in the
    // zone that rejected it before.
    EXPECT_EQ(s.currentToday(lateEvening, shanghai), s.today);

    using T = UsageTotalsV2;
    // The rules match those of freshTokens except in one case: zero parts beside a total of 1000
    // and no cache reads give 0 here, where freshTokens gives nothing.
    const std::vector<std::pair<T, std::optional<std::int64_t>>> fresh = {
        {T{.inputTokens = 0,
           .outputTokens = 0,
           .cacheReadTokens = 400,
           .cacheWriteTokens = 0,
           .totalTokens = 1000},
         600},
        {T{.inputTokens = 0, .outputTokens = 0, .cacheWriteTokens = 0, .totalTokens = 1000}, 0},
        {T{.outputTokens = 0, .cacheReadTokens = 1200, .cacheWriteTokens = 0, .totalTokens = 1000},
         std::nullopt},
        {T{.inputTokens = -5, .outputTokens = 1, .cacheWriteTokens = 0, .totalTokens = 10}, std::nullopt},
        {T{.inputTokens = -5, .outputTokens = 1, .cacheReadTokens = 4, .cacheWriteTokens = 0}, std::nullopt},
        {T{.inputTokens = int64Max,
           .outputTokens = 1,
           .cacheReadTokens = 4,
           .cacheWriteTokens = 0,
           .totalTokens = 10},
         6},
        {T{}, std::nullopt},
    };
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        // Replacing the whole total also leaves its start unset, so the Shanghai date cannot
        // reject a case and an empty result comes from the numbers alone.
        s.today = fresh[i].first;
        EXPECT_EQ(s.currentFreshToday(lateEvening, shanghai), fresh[i].second) << "case " << i;
    }
    s.today.reset();
    EXPECT_EQ(s.currentFreshToday(lateEvening, std::nullopt), std::nullopt);
}

TEST(UsageSnapshotV2RecordsTest, DaySeriesHasDataAndAgentIds) {
    UsageAgentSection s;
    // The rows are out of order on purpose, with an hour row and two rows for the same day among
    // them.
    s.series = {{"day", "2025-01-05", 1},
                {"hour", "2025-01-01", 2},
                {"day", "2025-01-03", 3},
                {"day", "2025-01-03", 4}};
    auto days = s.daySeries();
    ASSERT_EQ(days.size(), 3u);
    // Only day rows remain, sorted by start. The two rows of 2025-01-03 are neither merged nor
    // swapped: 3 stays before 4 as in the input, so the sort has to be stable.
    EXPECT_EQ(days[0].totalTokens, 3);
    EXPECT_EQ(days[1].totalTokens, 4);
    EXPECT_EQ(days[2].start, "2025-01-05");

    const std::vector<std::tuple<UsageAgentStatus, bool, bool>> hasData = {
        {UsageAgentStatus::partial, false, false}, {UsageAgentStatus::error, true, false},
        {UsageAgentStatus::ok, true, true},        {UsageAgentStatus::partial, true, true},
        {UsageAgentStatus::noSource, true, false},
    };
    // Data needs a status of ok or partial together with a today total, and an empty total is
    // enough. The series set above is still in place, so the partial case without today also shows
    // that series rows alone do not count.
    for (const auto& [status, withToday, expected] : hasData) {
        s.status = status;
        s.today = withToday ? std::optional<UsageTotalsV2>(UsageTotalsV2{}) : std::nullopt;
        EXPECT_EQ(s.hasData(), expected) << rawValue(status) << withToday;
    }

    const std::vector<std::pair<std::string, bool>> ids = {
        {"claude", true},
        {"my-agent_2", true},
        {std::string(32, 'a'), true},
        {"", false},
        {std::string(33, 'a'), false},
        {"Claude", false},
        {"my agent", false},
        {"a.b", false},
        {"\xc3\xa9t\xc3\xa9", false},
    };
    // The accepted length runs from 1 to 32 characters, so 32 passes and 33 fails. Lowercase
    // letters, digits, hyphen and underscore pass; uppercase, spaces, dots and non-ASCII bytes are
    // refused.
    for (const auto& [id, valid] : ids)
        EXPECT_EQ(UsageAgentID::isValid(id), valid) << id;
    EXPECT_EQ(UsageAgentID::known.front(), "claude");
    // This pins a position in the list and not mere membership, so reordering the entries breaks
    // the check.
    EXPECT_EQ(UsageAgentID::connectable[2], "dsh");
}

TEST(UsageSnapshotV2RecordsTest, RemainingPercentOfAWindow) {
    const std::vector<std::pair<std::optional<double>, std::optional<double>>> cases = {
        {0.0, 100.0},
        {100.0, 0.0},
        {62.5, 37.5},
        {100.5, std::nullopt},
        {-1.0, std::nullopt},
        {std::nullopt, std::nullopt},
        {std::nan(""), std::nullopt},
        {INFINITY, std::nullopt},
    };
    for (const auto& [used, remaining] : cases) {
        UsageQuotaWindow w;
        w.id = "w";
        w.usedPercent = used;
        // The result is 100 minus the used share, so 62.5 leaves 37.5. A share outside 0 to 100
        // gives no result instead of being clamped, and NaN and infinity are treated alike. The
        // -999 only labels an absent input in the failure message.
        EXPECT_EQ(w.remainingPercent(), remaining) << used.value_or(-999);
    }
}
