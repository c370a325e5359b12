// The history page call: its parameters, the tolerant reading of answers and records, and the
// number and time readers shared by the history code.

#include "kit/Sync/RelayHistoryCodec.hpp"

#include "kit/Sync/RelayHistoryJSON.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::Json;

// The reader takes a pointer, and a null pointer reads as no value. The parsed value is a local
// here, so it outlives the call that looks at it.
std::optional<std::int64_t> historyInt(const char* jsonText) {
    const Json value = Json::parse(jsonText);
    return RelayHistoryJSON::int64(&value);
}

std::optional<std::int64_t> historyTime(const char* jsonText) {
    const Json value = Json::parse(jsonText);
    return RelayHistoryJSON::transcriptMilliseconds(&value);
}

TEST(RelayHistoryCodecTest, WholeNumbersNeverOverflow) {
    // Fractions are cut toward zero, so -12.9 gives -12 and not -13. A string must be a whole
    // number from its first character to its last, with an optional sign: "34a", " 3" and a lone
    // "+" give nothing. 18446744073709551615 is a valid unsigned 64-bit number but does not fit
    // the signed result, so it reads as none instead of wrapping to -1.
    const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases{
        {"345", 345},
        {R"("345")", 345},
        {R"("+345")", 345},
        {R"("-345")", -345},
        {"12.9", 12},
        {"-12.9", -12},
        {"true", 1},
        {"false", 0},
        {R"("9223372036854775807")", std::numeric_limits<std::int64_t>::max()},
        {R"("-9223372036854775808")", std::numeric_limits<std::int64_t>::min()},
        {R"("9223372036854775808")", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {R"("34a")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("+")", std::nullopt},
        {R"(" 3")", std::nullopt},
        {"null", std::nullopt},
        {"[3]", std::nullopt},
        {R"({"a":3})", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(historyInt(text), expected) << text;
    EXPECT_EQ(RelayHistoryJSON::int64(nullptr), std::nullopt);
}

TEST(RelayHistoryCodecTest, TranscriptTimesAreSecondsOrDates) {
    // A number, or a string holding one, counts seconds and is cut to a whole second before it is
    // multiplied: 1.5 becomes 1, then 1000. The product must fit 64 bits too: 9223372036854775
    // times 1000 still does, while one second more passes the limit of 9223372036854775807 and
    // reads as none. In a date the zone offset is applied, so 12:20:30.5+02:00 is the same moment
    // as 10:20:30.5Z.
    const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases{
        {"12", 12000},
        {R"("12")", 12000},
        {"1.5", 1000},
        {R"("2024-03-01T10:20:30.901Z")", 1709288430901},
        {R"("2024-03-01T10:20:30Z")", 1709288430000},
        {R"("2024-03-01T12:20:30.5+02:00")", 1709288430500},
        {R"("yesterday")", std::nullopt},
        {"9223372036854776", std::nullopt},
        {"1e300", std::nullopt},
        {R"("-9223372036854776")", std::nullopt},
        {"9223372036854775", 9223372036854775000},
        {"null", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(historyTime(text), expected) << text;
}

TEST(RelayHistoryCodecTest, PageRequestsCarryTheCursorOnlyWhenGiven) {
    auto first = Json::parse(RelayHistoryCodec::pageRequest("s1", std::nullopt, 50, 524288));
    EXPECT_EQ(first, (Json{{"sessionRef", "s1"}, {"limit", 50}, {"maxBytes", 524288}}));
    const auto text = RelayHistoryCodec::pageRequest("s1", "c9", 50, 524288);
    // No space in the text means that it is written compactly, as none of the values given here
    // holds one.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(Json::parse(text).size(), 4u);
    EXPECT_EQ(Json::parse(text)["beforeCursor"], "c9");
    // The bytes ff fe are not valid UTF-8 and cannot stand in a JSON string. The request then
    // falls back to an empty object instead of throwing.
    EXPECT_EQ(RelayHistoryCodec::pageRequest(std::string("\xff\xfe"), std::nullopt, 1, 1), "{}");
}

TEST(RelayHistoryCodecTest, FailuresCarryTheComputersCode) {
    struct Case {
        std::string reply;
        std::string code;
        std::string message;
        bool permanent;
    };
    // A string under "error" makes the answer a failure, and its code falls back to "error" when
    // it is absent or not a string, as with 7. A code without an error text is not taken over: the
    // row with "no-history" beside a page that is an array ends as "bad-response", which may be
    // asked again. An array such as [1,2] parses as JSON but is reported like plain text, since
    // the answer has to be an object.
    const std::vector<Case> cases{
        {R"({"error":"gone","code":"unknown-session"})", "unknown-session", "gone", true},
        {R"({"error":"none","code":"no-history"})", "no-history", "none", true},
        {R"({"error":"bad","code":"invalid-ref"})", "invalid-ref", "bad", true},
        {R"({"error":"busy","code":"rate-limited"})", "rate-limited", "busy", false},
        {R"({"error":"boom"})", "error", "boom", false},
        {R"({"error":"boom","code":7})", "error", "boom", false},
        {R"({"page":[],"code":"no-history"})", "bad-response", "unexpected history RPC answer", false},
        {"{}", "bad-response", "unexpected history RPC answer", false},
        {"[1,2]", "bad-response", "history RPC answer is not JSON", false},
        {"plain text", "bad-response", "history RPC answer is not JSON", false},
        {"", "bad-response", "history RPC answer is not JSON", false},
    };
    for (const auto& c : cases) {
        try {
            RelayHistoryCodec::decodePage(c.reply);
            ADD_FAILURE() << c.reply;
        } catch (const RelayHistoryFailure& failure) {
            EXPECT_EQ(failure, RelayHistoryFailure(c.code, c.message)) << c.reply;
            EXPECT_EQ(failure.isPermanent(), c.permanent) << c.reply;
        }
    }
}

TEST(RelayHistoryCodecTest, PagesDegradeInsteadOfFailing) {
    // "b" has no kind and the last record has a number as its id, so both are dropped. "d" stays
    // although its time "3x" cannot be read, because a bad time costs the time and not the record.
    auto page = RelayHistoryCodec::decodePage(
        R"({"page":{"records":[{"id":"a","kind":"raw","body":{"x":1},"at":345},{"id":"b"},)"
        R"({"id":"c","kind":"envelope","at":"345"},{"id":"d","kind":"raw","at":"3x"},{"id":5,"kind":"raw"}],)"
        R"("hasMore":true,"beforeCursor":"cur"}})");
    ASSERT_EQ(page.records.size(), 3u) << "records without string id and kind are dropped";
    EXPECT_EQ(page.records[0], (RelayHistoryRecord{"a", "raw", Json{{"x", 1}}, 345}));
    // A record without a body gets a null Json, and the string "345" reads as the same time as the
    // number.
    EXPECT_EQ(page.records[1], (RelayHistoryRecord{"c", "envelope", Json(), 345}));
    EXPECT_EQ(page.records[2].at, std::nullopt);
    EXPECT_TRUE(page.hasMore);
    EXPECT_EQ(page.beforeCursor, "cur");

    page = RelayHistoryCodec::decodePage(
        R"({"page":{"records":[{"id":"a","kind":"raw"},3],"hasMore":"yes","beforeCursor":4}})");
    EXPECT_EQ(page, RelayHistoryPage{})
        << "one non-object voids the list; bad flags and cursors read as none";
    EXPECT_EQ(RelayHistoryCodec::decodePage(R"({"page":{}})"), RelayHistoryPage{});
}

TEST(RelayHistoryCodecTest, RecordTimesAndToolUses) {
    auto raw = [](Json body, std::optional<std::int64_t> at = std::nullopt) {
        return RelayHistoryRecord{"r", "raw", std::move(body), at};
    };
    // A positive record time wins over the body. With 0 the reading moves on to the transcript
    // timestamp, here 1709288430 seconds turned into milliseconds.
    EXPECT_EQ(raw(Json{{"timestamp", "2024-03-01T10:20:30Z"}}, 77).timeMilliseconds(), 77);
    EXPECT_EQ(raw(Json{{"timestamp", "2024-03-01T10:20:30Z"}}, 0).timeMilliseconds(), 1709288430000);
    EXPECT_EQ(raw(Json{{"timestamp", 1e300}, {"time", 1e300}}).timeMilliseconds(), 0)
        << "times outside 64 bits read as none";
    EXPECT_EQ(raw(Json{{"time", -5}}).timeMilliseconds(), 0);
    // The two body fields differ in unit: "timestamp" goes through the seconds-or-date reader,
    // while "time" is in milliseconds already, so "40" gives 40 and not 40000. The negative
    // timestamp is passed over instead of ending the search.
    EXPECT_EQ(raw(Json{{"timestamp", -3}, {"time", "40"}}).timeMilliseconds(), 40);
    EXPECT_EQ(
        (RelayHistoryRecord{"e", "envelope", Json{{"timestamp", 9}, {"time", 8}}, {}}).timeMilliseconds(), 8)
        << "only raw lines read the transcript timestamp";

    const Json blocks = Json::parse(
        R"({"message":{"content":[{"type":"text","text":"x"},{"type":"tool_use","id":"t1"},{"type":"tool_use"},)"
        R"({"type":"tool_use","id":""}]}})");
    // The block without an id is skipped, but an empty id is still a string and is kept.
    EXPECT_EQ(raw(blocks).toolUseIds(), (std::vector<std::string>{"t1", ""}));
    EXPECT_TRUE((RelayHistoryRecord{"e", "envelope", blocks, {}}).toolUseIds().empty());
    EXPECT_TRUE(raw(Json::parse(R"({"message":{"content":"text"}})")).toolUseIds().empty());
    // The 3 is not an object and voids the whole content list, so even the valid "t1" before it is
    // not returned.
    EXPECT_TRUE(raw(Json::parse(R"({"message":{"content":[{"type":"tool_use","id":"t1"},3]}})"))
                    .toolUseIds()
                    .empty());
}

} // namespace
} // namespace zentrova::kit
