// The Kimi Code wire-log and state-file readers of the Kimi usage adapter.
#include "KimiUsageTestSupport.hpp"
#include "app/Usage/KimiUsageAdapter.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::usagetest;
using namespace std::chrono;
using platform::Json;

namespace {

// Checks how the Kimi adapter turns its JSON-lines log and its state file into usage records and
// session details. parse() cuts a chunk into lines and gathers what they yield, parseLine()
// classifies a single line, and small value readers supply dates, counters and model names. Their
// findings meet in records whose ids, times and sources the tests compare with exact values. The
// session and the file's date used here are fallbacks: a record uses them when its own line lacks
// the detail. This session has no start time, so an untimed record falls through to the file's
// date.
const KimiSession kimiSession{"session_42", std::nullopt, "/work/p"};
const auto fileDate = kimiNow - hours(1);

// The base offset is not zero by default, so a result that forgot to add it, or counted from the
// start of the chunk, would show.
KimiUsageAdapter::ParsedChunk parse(std::string_view data, bool skipFirst = false, std::int64_t base = 1000) {
    return KimiUsageAdapter::parse(data, base, kimiSession, fileDate, skipFirst);
}

// The date reader takes a pointer, so the parsed value is kept in a local for the length of the
// call.
std::optional<KimiUsageAdapter::Date> dateOf(const std::string& text) {
    const auto value = Json::parse(text);
    return KimiUsageAdapter::date(&value);
}

} // namespace

// A reader that resumes at `consumed` must neither lose a line still being written nor read one
// twice. An unfinished tail is therefore left unconsumed and not counted as bad: "{}\nxx" consumes
// 3 bytes with no bad line. A tail without a line feed that already parses is consumed, so
// "{}\n{}" gives 5. Blank lines and arrays are bad, but an empty object is not.
TEST(KimiSessionLogTest, ChunksAreCutIntoLinesAndConsumedUpToTheLastWholeOne) {
    struct Case {
        const char* name;
        std::string data;
        bool skipFirst;
        std::int64_t consumed; // relative to the base offset
        std::int64_t badLines;
    };
    // The last case adds 5 bytes to this record's length: one for the blank line, one for the
    // record's own line feed and three for "[]" with its line feed.
    const std::string record = assistantLine("m1", 1'790'000'000);
    for (const auto& c : std::vector<Case>{
             {"nothing", "", false, 0, 0},
             {"a blank line", "\n", false, 1, 1},
             {"an array", "[1]\n", false, 4, 1},
             {"an empty object", "{}\n", false, 3, 0},
             {"an unfinished last line", "{}\n{\"type\":", false, 3, 0},
             {"a last line that already parses", "{}\n{}", false, 5, 0},
             {"a last line of garbage", "{}\nxx", false, 3, 0},
             {"an excused first line", "xx\n{}\nyy\n", true, 9, 1},
             {"an unexcused first line", "xx\n{}\nyy\n", false, 9, 2},
             {"a record between bad lines", "\n" + record + "\n[]\n", false,
              static_cast<std::int64_t>(record.size()) + 5, 2},
         }) {
        const auto chunk = parse(c.data, c.skipFirst);
        // consumed is an absolute offset in the file, hence the base of 1000. Skipping the first
        // line only excuses it from the bad count: "xx\n{}\nyy\n" is consumed to 9 either way,
        // with one bad line instead of two.
        EXPECT_EQ(chunk.consumed, 1000 + c.consumed) << c.name;
        EXPECT_EQ(chunk.badLines, c.badLines) << c.name;
    }
    const auto chunk = parse("{}\n" + record + "\n");
    // The chunk combines what its lines saw, so the empty object in front does not hide the flags
    // set by the record.
    ASSERT_EQ(chunk.appended.size(), 1u);
    EXPECT_TRUE(chunk.sawKnownType && chunk.sawAssistant && chunk.sawUsageField && chunk.sawCounters);
    EXPECT_FALSE(parse("{}\n").sawKnownType);
}

// The flags narrow step by step: a known type, an assistant's message, a usage object, readable
// counters. A line that stops at one step leaves the later flags false, and a record appears only
// once counters were found. Usage records have no role, so they skip the assistant flag and go to
// `usage` instead of `appended`.
TEST(KimiSessionLogTest, LineKindsSetTheirFlagsAndYieldAtMostOneRecord) {
    struct Case {
        const char* name;
        std::string line;
        bool object, known, assistant, usageField, counters;
        std::size_t appended, usage;
    };
    // The message and meta are inserted as raw JSON, so a case can pass a value of the wrong type,
    // such as 7 for meta.
    auto appendedWith = [](const std::string& message, const std::string& meta) {
        return R"({"type":"agent.message.appended","message":{"message":)" + message + R"(,"meta":)" + meta +
               "}}";
    };
    // A user's message stays without the usage flag even where its meta has counters, so the role
    // is decisive before usage is looked at.
    const std::string assistant = R"({"role":"assistant"})";
    for (const auto& c : std::vector<Case>{
             {"not JSON", "{", false, false, false, false, false, 0, 0},
             {"no type", R"({"time":1})", true, false, false, false, false, 0, 0},
             {"another type", R"({"type":"turn.end"})", true, false, false, false, false, 0, 0},
             {"message not an object", R"({"type":"agent.message.appended","message":"hi"})", true, true,
              false, false, false, 0, 0},
             {"a user message", appendedWith(R"({"role":"user"})", R"({"usage":{"output":1}})"), true, true,
              false, false, false, 0, 0},
             {"assistant without meta", appendedWith(assistant, "7"), true, true, true, false, false, 0, 0},
             {"assistant without usage", appendedWith(assistant, "{}"), true, true, true, false, false, 0, 0},
             {"assistant with empty usage", appendedWith(assistant, R"({"usage":{}})"), true, true, true,
              true, false, 0, 0},
             {"assistant with counters", appendedWith(assistant, R"({"usage":{"output":4}})"), true, true,
              true, true, true, 1, 0},
             {"usage record without usage", R"({"type":"usage.record","usage":[1]})", true, true, false,
              false, false, 0, 0},
             {"usage record with empty usage", R"({"type":"usage.record","usage":{}})", true, true, false,
              true, false, 0, 0},
             {"usage record with counters", usageLine(1'790'000'000), true, true, false, true, true, 0, 1},
         }) {
        const auto r = KimiUsageAdapter::parseLine(c.line, kimiSession, fileDate, 0, kimiSession.id);
        // The object pointer is null when the line is not a JSON object; an object of an unknown
        // type still has it.
        EXPECT_EQ(r.object != nullptr, c.object) << c.name;
        EXPECT_EQ(r.sawKnownType, c.known) << c.name;
        EXPECT_EQ(r.sawAssistant, c.assistant) << c.name;
        EXPECT_EQ(r.sawUsageField, c.usageField) << c.name;
        EXPECT_EQ(r.sawCounters, c.counters) << c.name;
        EXPECT_EQ(r.appended.size(), c.appended) << c.name;
        EXPECT_EQ(r.usage.size(), c.usage) << c.name;
    }
}

// Follows each field of a record to its source, first for an assistant's message and then for
// usage records, including the fallbacks for missing ids and times.
TEST(KimiSessionLogTest, RecordsTakeTheirIdsTimesModelsAndCounters) {
    const std::string line =
        R"({"type":"agent.message.appended","time":0,"message":{"message":{"role":"assistant"},)"
        R"("meta":{"messageId":"","createdAt":"2026-09-27T10:15:30.123Z","model":"kimi-k2",)"
        R"("usage":{"inputOther":-5,"output":12.9,"inputCacheRead":3,"inputCacheCreation":true}}}})";
    // The empty object and its line feed take 3 bytes, so the record starts at 1000 + 3. With an
    // empty messageId, that offset makes the id 1003.
    const auto chunk = parse("{}\n" + line + "\n");
    ASSERT_EQ(chunk.appended.size(), 1u);
    const auto& record = chunk.appended[0];
    EXPECT_EQ(record.id, "a:session_42:1003"); // the line's offset in the file
    EXPECT_EQ(record.at,
              sys_days(2026y / September / 27) + hours(10) + minutes(15) + seconds(30) + milliseconds(123));
    // The time comes from createdAt, since a time of 0 is not a valid date; it still counts as the
    // event's own.
    EXPECT_EQ(record.timeSource, KimiParsedRecord::TimeSource::event);
    EXPECT_EQ(record.model, "kimi-k2");
    // Counters are read one by one: -5 and true are dropped, 12.9 is cut to 12 and 3 is kept, so
    // one bad counter does not cost the others.
    EXPECT_EQ(record.input, std::nullopt);
    EXPECT_EQ(record.output, 12);
    EXPECT_EQ(record.cacheRead, 3);
    EXPECT_EQ(record.cacheWrite, std::nullopt);
    EXPECT_EQ(record.sessionID, "session_42");
    EXPECT_EQ(record.cwd, "/work/p");

    const std::int64_t ms = 1'790'000'000'123;
    const auto usage = KimiUsageAdapter::parseLine(
        R"({"type":"usage.record","time":1790000000123,"model":"kimi-k2","usage":{"inputOther":120,"output":48}})",
        kimiSession, fileDate, 0, "session_42");
    ASSERT_EQ(usage.usage.size(), 1u);
    // A usage record's id is built from its content: session, time in milliseconds, model and
    // counters. Missing values leave empty fields between the colons, so the remaining ones keep
    // their positions.
    EXPECT_EQ(usage.usage[0].id, "u:session_42:" + std::to_string(ms) + ":kimi-k2::120:48::");
    EXPECT_EQ(usage.usage[0].at, system_clock::time_point(milliseconds(ms)));
    // Without a time of its own a usage record takes the session's start, then the file's date.
    const KimiSession started{"s", sys_days(2026y / September / 1), std::nullopt};
    const auto untimed = KimiUsageAdapter::parseLine(R"({"type":"usage.record","usage":{"output":1}})",
                                                     started, fileDate, 0, "s");
    EXPECT_EQ(untimed.usage.at(0).timeSource, KimiParsedRecord::TimeSource::session);
    EXPECT_EQ(untimed.usage.at(0).model, std::nullopt);
    EXPECT_EQ(
        untimed.usage.at(0).id,
        "u:s:" +
            std::to_string(
                duration_cast<milliseconds>((sys_days(2026y / September / 1)).time_since_epoch()).count()) +
            "::::1::");
    // An unreadable time is treated like a missing one. kimiSession has no start, so the file's
    // date is the last resort, and timeSource tells that it is the less exact one.
    const auto fileTimed = KimiUsageAdapter::parseLine(
        R"({"type":"usage.record","time":"soon","usage":{"output":1}})", kimiSession, fileDate, 0, "s");
    EXPECT_EQ(fileTimed.usage.at(0).timeSource, KimiParsedRecord::TimeSource::file);
    EXPECT_EQ(fileTimed.usage.at(0).at, fileDate);
}

// Numbers are read as seconds or milliseconds by their size: 1790000000 becomes 1790000000000 ms,
// while 1790000000123 is taken as it is. Fractions of a second survive. Texts need a time and an
// offset, so 10:15:30+08:00 becomes 02:15:30 UTC, and the same text without the offset gives
// nothing.
TEST(KimiSessionLogTest, ValueReaders) {
    const auto at = [](std::int64_t ms) { return std::optional(system_clock::time_point(milliseconds(ms))); };
    for (const auto& [text, expected] :
         std::vector<std::pair<std::string, std::optional<KimiUsageAdapter::Date>>>{
             {"1790000000123", at(1'790'000'000'123)},
             {"1790000000", at(1'790'000'000'000)},
             {"1790000000.5", at(1'790'000'000'500)},
             {"0", std::nullopt},
             {"-3", std::nullopt},
             {"true", std::nullopt},
             {"1e300", std::nullopt},
             {"null", std::nullopt},
             {R"("2026-09-27T10:15:30+08:00")", at(1'790'475'330'000)},
             {R"("2026-09-27T02:15:30.5Z")", at(1'790'475'330'500)},
             {R"("2026-09-27T10:15:30")", std::nullopt},
             {R"("2026-09-27")", std::nullopt},
         })
        EXPECT_EQ(dateOf(text), expected) << text;

    // The sign is checked before the fraction is cut, or -0.5 would pass as 0. The largest 64-bit
    // value must come through exactly; as a double it would round up to 9223372036854775808, which
    // is out of range and refused in the next case.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::optional<std::int64_t>>>{
             {"12", 12},
             {"12.9", 12},
             {"0", 0},
             {"-5", std::nullopt},
             {"-0.5", std::nullopt},
             {"\"12\"", std::nullopt},
             {"true", std::nullopt},
             {"9223372036854775807", 9'223'372'036'854'775'807},
             {"9223372036854775808", std::nullopt},
             {"1e19", std::nullopt}})
        EXPECT_EQ(KimiUsageAdapter::count(std::make_unique<Json>(Json::parse(text)).get()), expected) << text;
    EXPECT_EQ(KimiUsageAdapter::count(nullptr), std::nullopt);

    // Without a single readable counter there is no result at all, which callers can tell from
    // counters that are zero. One readable counter is enough, and the others stay unset.
    EXPECT_EQ(KimiUsageAdapter::counters(Json::parse(R"({"inputOther":"1","output":null})")), std::nullopt);
    EXPECT_EQ(KimiUsageAdapter::counters(Json::parse(R"({"inputCacheCreation":2})")),
              (KimiUsageAdapter::Counters{std::nullopt, std::nullopt, std::nullopt, 2}));

    // The model is either a text or an object with its own "model" member; a "name" member is not
    // taken in its place.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {R"({"model":{"model":"kimi-k2","provider":"x"}})", "kimi-k2"},
             {R"({"model":"kimi-k1.5"})", "kimi-k1.5"},
             {R"({"model":{"name":"x"}})", std::nullopt},
             {R"({"model":3})", std::nullopt},
             {R"({})", std::nullopt}}) {
        const auto meta = Json::parse(text);
        EXPECT_EQ(KimiUsageAdapter::modelName(&meta), expected) << text;
    }
    EXPECT_EQ(KimiUsageAdapter::modelName(nullptr), std::nullopt);
}

// The folder's name is the fallback id, so a session has an id even without a readable state file.
// Fields are checked one by one: an id must not be empty or contain a line feed, and a cwd must be
// absolute and outside the agent's own folder. A file past the read limit loses everything, even
// its valid id "abc".
TEST(KimiSessionLogTest, SessionInfoFromTheStateFile) {
    struct Case {
        const char* name;
        std::optional<std::string> state;
        KimiSession expected;
    };
    KimiHome home;
    const std::string h = home.home();
    for (const auto& c : std::vector<Case>{
             {"no state file", std::nullopt, {"session_7", std::nullopt, std::nullopt}},
             {"not an object", "[1]", {"session_7", std::nullopt, std::nullopt}},
             {"all three",
              R"({"id":"abc","createdAt":1790000000,"cwd":"/work/p"})",
              {"abc", system_clock::time_point(seconds(1'790'000'000)), "/work/p"}},
             {"an id with a line feed, an empty cwd",
              R"({"id":"a\nb","cwd":""})",
              {"session_7", std::nullopt, std::nullopt}},
             {"an empty id, a relative cwd",
              R"({"id":"","cwd":"work/p"})",
              {"session_7", std::nullopt, std::nullopt}},
             {"the agent's own folder",
              R"({"cwd":")" + h + R"(/.kimi-code/x"})",
              {"session_7", std::nullopt, std::nullopt}},
             {"past the read limit",
              R"({"id":"abc","pad":")" + std::string(70'000, 'x') + "\"}",
              {"session_7", std::nullopt, std::nullopt}},
         }) {
        const std::string directory = h + "/.kimi-code/sessions/g1/session_7";
        // Each case starts with an empty folder; otherwise the state file of the case before could
        // answer for one that writes none.
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        if (c.state)
            home.writeState("session_7", *c.state);
        EXPECT_EQ(KimiUsageAdapter::sessionInfo(directory, home.environment()), c.expected) << c.name;
    }
}
