/*
 * Checks the value types behind a chat timeline, from raw JSON up to the items shown. Message JSON
 * keeps integers and floating numbers apart, and its objects feed the usage counters and the
 * preview parser. The tests fix how each type treats absent, mistyped and out-of-range input: raw
 * messages and incoming files throw, while usage counters skip bad values and preview proposals
 * come back empty. They also fix which source wins when tool summaries are merged or several send
 * states apply.
 */
#include "kit/Files/IncomingFile.hpp"
#include "kit/Messages/ApprovalState.hpp"
#include "kit/Messages/ChatItem.hpp"
#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Messages/MessageNormalizationOptions.hpp"
#include "kit/Messages/PlanEntry.hpp"
#include "kit/Messages/PreviewProposal.hpp"
#include "kit/Messages/RawChatMessage.hpp"
#include "kit/Messages/SessionUsageSummary.hpp"
#include "kit/Messages/ToolCallSummaryProjection.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;
using JsonObject = zentrova::platform::JsonValue::Object;

namespace {

// Two steps: the platform parser reads the text, then its value is converted. Either may throw,
// which the depth test relies on.
MessageJSONValue parse(std::string_view text) {
    return MessageJSONValue::decode(zentrova::platform::json::parse(text));
}

// The text must hold an object, because the pointer is used unchecked. The object is returned as a
// copy since the parsed value it points into dies at the end of the statement.
JsonObject object(std::string_view text) {
    return *parse(text).objectValue();
}

} // namespace

TEST(ChatTimelineModelTest, JsonValuesKeepIntegersApartFromFloatingNumbers) {
    EXPECT_EQ(parse("3").kind(), MessageJSONValue::Kind::integer);
    EXPECT_EQ(parse("3.5").kind(), MessageJSONValue::Kind::floating);
    // An integer read of a fraction cuts toward zero, so -3.9 gives -3 and not -4.
    EXPECT_EQ(parse("3.9").integer(), 3);
    EXPECT_EQ(parse("-3.9").integer(), -3);
    // Past the 64-bit range a number is floating, and reads as no integer rather than a wrapped one.
    EXPECT_EQ(parse("1e300").kind(), MessageJSONValue::Kind::floating);
    EXPECT_EQ(parse("1e300").integer(), std::nullopt);
    // This is 2^64 - 1: it would fit an unsigned integer, but the read is signed and gives
    // nothing. The next line is the lowest value that still fits.
    EXPECT_EQ(parse("18446744073709551615").integer(), std::nullopt);
    EXPECT_EQ(parse("-9223372036854775808").integer(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse("\"5\"").integer(), std::nullopt);

    // The typed accessors return a null pointer for another kind and do not convert, so 5 is no
    // string and 1 is no boolean.
    EXPECT_EQ(parse("5").stringValue(), nullptr);
    EXPECT_EQ(parse("1").boolValue(), nullptr);
    // Equality includes the kind, so an integer 1 differs from a floating 1.0 although both read
    // as the integer 1.
    EXPECT_NE(MessageJSONValue(std::int64_t{1}), MessageJSONValue(1.0));
    EXPECT_EQ(parse(R"({"a":[1,{"b":null}],"c":"x"})"), parse(R"({"c":"x","a":[1,{"b":null}]})"));
    // Objects that differ only in key order are equal, so their hashes must agree too, or hashed
    // containers would treat them as two values.
    EXPECT_EQ(std::hash<MessageJSONValue>{}(parse(R"({"a":1,"b":2})")),
              std::hash<MessageJSONValue>{}(parse(R"({"b":2,"a":1})")));

    // Member reads take only the exact kind; a boolean counts only when true.
    const auto args = object(R"({"s":"x","n":2.5,"t":true,"f":false,"o":{},"a":[]})");
    EXPECT_EQ(MessageJSONValue::string(args, "n"), nullptr);
    EXPECT_TRUE(MessageJSONValue::isTrue(args, "t"));
    EXPECT_FALSE(MessageJSONValue::isTrue(args, "f"));
    EXPECT_FALSE(MessageJSONValue::isTrue(args, "s"));
    // The integer read is the lenient one: it accepts the floating 2.5 and drops the fraction.
    EXPECT_EQ(MessageJSONValue::integer(args, "n"), 2);
    EXPECT_NE(MessageJSONValue::object(args, "o"), nullptr);
    EXPECT_EQ(MessageJSONValue::object(args, "a"), nullptr);

    // A whole number keeps its ".0", so the text still shows a floating value.
    EXPECT_EQ(MessageJSONValue::doubleText(1.0), "1.0");
    EXPECT_EQ(MessageJSONValue::doubleText(0.5), "0.5");
    EXPECT_EQ(MessageJSONValue::doubleText(1e-05), "1e-05");
}

TEST(ChatTimelineModelTest, JsonDeeperThanTheLimitIsRefused) {
    // 600 nested arrays are balanced and otherwise valid, so only the depth can be the reason for
    // refusal. The parser throws, while decodeText turns the same failure into an empty result.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    EXPECT_THROW(parse(deep), JsonError);
    EXPECT_EQ(MessageJSONValue::decodeText(deep), std::nullopt);
}

TEST(ChatTimelineModelTest, RawMessagesReadAndWriteTheirKeys) {
    auto message =
        RawChatMessage::decode(Json::parse(R"({"id":"m1","seq":4,"createdAt":1700,"role":"agent"})"));
    EXPECT_EQ(message.id, "m1");
    EXPECT_EQ(message.seq, 4);
    EXPECT_EQ(message.localId, std::nullopt);
    EXPECT_EQ(message.content, std::nullopt);
    EXPECT_FALSE(message.isRelay);
    // Absent optional keys are left out when writing, not written as null. For content the
    // difference matters, as the null body below shows.
    const Json written = message.encode();
    EXPECT_FALSE(written.contains("localId"));
    EXPECT_FALSE(written.contains("content"));

    auto full = RawChatMessage::decode(Json::parse(
        R"({"id":"m2","seq":5,"localId":"l","createdAt":-3,"role":"user","content":{"t":[1,2.5]}})"));
    // The relay flag belongs to the object in memory and is not written. Decoding therefore yields
    // false, and the flag has to be set again before the two messages can be equal.
    full.isRelay = true;
    // An explicit null is a content of its own, different from a missing key, and it must survive
    // writing and reading.
    auto nullBody = RawChatMessage::decode(
        Json::parse(R"({"id":"m3","seq":1,"createdAt":1,"role":"user","content":null})"));
    EXPECT_EQ(nullBody.content, MessageJSONValue());
    EXPECT_EQ(RawChatMessage::decode(nullBody.encode()), nullBody);
    auto again = RawChatMessage::decode(full.encode());
    EXPECT_FALSE(again.isRelay);
    again.isRelay = true;
    EXPECT_EQ(again, full);

    // In turn: no id, seq as a string, a fractional createdAt, a numeric role and a root that is
    // no object. Unlike the lenient member reads, no value is converted here.
    for (const char* bad :
         {R"({"seq":1,"createdAt":1,"role":"agent"})", R"({"id":"m","seq":"1","createdAt":1,"role":"a"})",
          R"({"id":"m","seq":1,"createdAt":1.5,"role":"agent"})",
          R"({"id":"m","seq":1,"createdAt":1,"role":7})", R"([1])"})
        EXPECT_THROW(RawChatMessage::decode(Json::parse(bad)), JsonError) << bad;
    EXPECT_EQ(RawChatMessage::unsupportedFormatRole, "zentrova.unsupported-format");
}

TEST(ChatTimelineModelTest, UsageAbsorbsFirstNumericKeyAndKeepsLatestContext) {
    SessionUsageSummary usage;
    EXPECT_TRUE(usage.isEmpty());
    EXPECT_EQ(usage.totalTokens(), 0);

    // "many" is no number, so the second spelling of the key supplies the 7.
    usage.absorb(object(R"({"inputTokens":"many","input_tokens":7})"));
    EXPECT_EQ(usage.inputTokens, 7);
    // With both spellings numeric only the first counts, so the total is 7 + 5 = 12 and not 19. A
    // fraction is cut (2.9 gives 2), and a negative counter is taken as it is.
    usage.absorb(object(R"({"inputTokens":5,"input_tokens":7,"output_tokens":2.9,"cache_read_tokens":-1})"));
    EXPECT_EQ(usage.inputTokens, 12);
    EXPECT_EQ(usage.outputTokens, 2);
    EXPECT_EQ(usage.cacheReadTokens, -1);

    // Token counts add up (10 + 5), while the context fields hold the latest value seen. A report
    // without such a field, or an empty one, leaves the earlier value in place.
    SessionUsageSummary context;
    context.absorb(object(R"({"input_tokens":10,"context_used":100})"));
    context.absorb(object(R"({"input_tokens":5,"size":200000})"));
    context.absorb(object(R"({})"));
    EXPECT_EQ(context.inputTokens, 15);
    EXPECT_EQ(context.contextUsed, 100);
    EXPECT_EQ(context.contextWindow, 200000);
    EXPECT_FALSE(context.isEmpty());
    // The context numbers describe the window and are not part of the token total.
    EXPECT_EQ(context.totalTokens(), 15);

    // A number no 64-bit integer holds is no number: the next key decides.
    SessionUsageSummary huge;
    huge.absorb(object(R"({"inputTokens":1e300,"input_tokens":3})"));
    EXPECT_EQ(huge.inputTokens, 3);
}

TEST(ChatTimelineModelTest, UsageSumsStopAtTheLimits) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    SessionUsageSummary usage;
    // Input and output start at the maximum, so the 5 added next would overflow a plain sum; the
    // counter must stay where it is. The cache counter meets the same limit from below, where one
    // less than the minimum stays the minimum.
    usage.absorb(object(R"({"input_tokens":9223372036854775807,"output_tokens":9223372036854775807})"));
    usage.absorb(object(R"({"input_tokens":5,"cache_read_tokens":-9223372036854775808})"));
    usage.absorb(object(R"({"cache_read_tokens":-1})"));
    EXPECT_EQ(usage.inputTokens, max);
    EXPECT_EQ(usage.cacheReadTokens, min);
    // The sum of input and output tokens stops at the maximum, then the negative counter takes it down.
    EXPECT_EQ(usage.totalTokens(), -1);
}

// The method is called on the newer summary and takes the earlier one as argument. Fields the
// newer one has set win, and the gaps are filled from the earlier.
TEST(ChatTimelineModelTest, ProjectionMergeKeepsEarlierFieldsWhereNewerHasNone) {
    ToolCallSummaryProjection earlier;
    earlier.kind = ToolCallSummaryProjection::Kind::command;
    earlier.command = "ls";
    earlier.files = {"a.c"};
    earlier.exitCode = 1;
    earlier.isError = true;
    ToolCallSummaryProjection newer;
    newer.kind = ToolCallSummaryProjection::Kind::edit;
    newer.title = "t";
    newer.exitCode = 0;

    EXPECT_EQ(newer.merged(std::nullopt), newer);
    const auto joined = newer.merged(earlier);
    EXPECT_EQ(joined.kind, ToolCallSummaryProjection::Kind::edit);
    EXPECT_EQ(joined.title, "t");
    EXPECT_EQ(joined.command, "ls");
    EXPECT_EQ(joined.files, std::vector<std::string>{"a.c"});
    // Zero is a real exit code and not a gap, so it replaces the earlier 1.
    EXPECT_EQ(joined.exitCode, 0);
    // The newer summary does not set the error flag, so the earlier error stays visible after the
    // merge.
    EXPECT_TRUE(joined.isError);
}

TEST(ChatTimelineModelTest, EnumerationsBuildOnlyFromTheirCaseNames) {
    // Parsing knows only the exact case names: a snake_case form, the spelling with two l's and a
    // different capital all give nothing.
    EXPECT_EQ(planEntryStatusNames.parse("inProgress"), PlanEntry::Status::inProgress);
    EXPECT_EQ(planEntryStatusNames.parse("in_progress"), std::nullopt);
    EXPECT_EQ(approvalStateNames.parse("canceled"), ApprovalState::canceled);
    EXPECT_EQ(approvalStateNames.parse("cancelled"), std::nullopt);
    EXPECT_EQ(toolCallSummaryKindNames.parse("Command"), std::nullopt);
}

TEST(ChatTimelineModelTest, ItemsAreIdentifiedByTheirOwnId) {
    // The tool call carries both its own id "t" and the call id "c1"; the item must answer with
    // "t".
    const std::vector<ChatItem> items = {
        ChatItem::UserText{"u", "hi", "l1", MessageSendState::sending, std::nullopt},
        ChatItem::ToolCall{
            "t", "c1", "Bash", "运行 ls", "ls", ToolCallStatus::running, std::nullopt, {}, std::nullopt},
        ChatItem::Undecryptable{"x"},
        ChatItem::Unknown{"k", "claude.weird"},
    };
    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"u", "t", "x", "k"}));
    // The two differ only in send state. They must be unequal, or a change from sending to failed
    // would go unnoticed by a comparison.
    EXPECT_NE(items[0],
              ChatItem(ChatItem::UserText{"u", "hi", "l1", MessageSendState::failed, std::nullopt}));
    // Stops the test here if the item holds another type, since the next line follows the pointer.
    ASSERT_NE(items[3].as<ChatItem::Unknown>(), nullptr);
    EXPECT_EQ(items[3].as<ChatItem::Unknown>()->rawType, "claude.weird");
}

TEST(ChatTimelineModelTest, SendStateFollowsTheCallersSets) {
    MessageNormalizationOptions options;
    // The sets overlap on purpose to fix the order of precedence: failed beats sending ("a"), and
    // sending beats resent ("b"). An id found in none of them, such as "d", counts as delivered.
    options.sendingLocalIds = {"a", "b"};
    options.failedLocalIds = {"a"};
    options.resentLocalIds = {"c", "b"};
    EXPECT_EQ(options.sendState("a"), MessageSendState::failed);
    EXPECT_EQ(options.sendState("b"), MessageSendState::sending);
    EXPECT_EQ(options.sendState("c"), MessageSendState::resent);
    EXPECT_EQ(options.sendState("d"), MessageSendState::delivered);
}

TEST(ChatTimelineModelTest, IncomingFilesReadStrictlyAndLeaveOutAbsentKeys) {
    const IncomingFile file{"f1", "a.pdf", 12, std::nullopt, {"sessions/s/attachments/1"}, "for you"};
    const Json written = file.encode();
    EXPECT_FALSE(written.contains("mimeType"));
    EXPECT_EQ(IncomingFile::decode(written), file);
    // The refs list is required even though the MIME type is not, and a size given as a string is
    // refused, not converted.
    EXPECT_THROW(IncomingFile::decode(Json::parse(R"({"id":"f","name":"n","size":1})")), JsonError);
    EXPECT_THROW(IncomingFile::decode(Json::parse(R"({"id":"f","name":"n","size":"1","refs":[]})")),
                 JsonError);
}

TEST(ChatTimelineModelTest, PreviewProposalsParseOnlyValidPreviews) {
    // Wraps the preview text in an event object, so each case spells out only the preview itself.
    // The text is inserted as raw JSON and must be valid on its own, otherwise parsing throws
    // before the proposal is tried.
    auto parseEvent = [](std::string_view preview) {
        return PreviewProposal::parse("ev",
                                      object(std::string(R"({"preview":)") + std::string(preview) + "}"));
    };
    auto port = parseEvent(R"({"v":1,"kind":"port","port":5173})");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->id, "ev");
    // With no title given, a port proposal names itself after its address.
    EXPECT_EQ(port->title, "localhost:5173");
    EXPECT_EQ(std::get<PreviewProposal::Port>(port->kind).port, 5173);
    // The version is cut to an integer, so 1.5 counts as 1. The title loses the white space around
    // it, including the line break.
    EXPECT_EQ(parseEvent(R"({"v":1.5,"kind":"port","port":8080.9,"title":"  My app \n"})")->title, "My app");
    EXPECT_EQ(
        std::get<PreviewProposal::Port>(parseEvent(R"({"v":1,"kind":"port","port":8080.9})")->kind).port,
        8080);

    auto path =
        parseEvent(R"({"v":1,"kind":"path","path":"docs/site/","isDirectory":true,"entry":"index.html"})");
    ASSERT_TRUE(path);
    // The title falls back to the last part of the path, and the trailing slash does not leave it
    // empty.
    EXPECT_EQ(path->title, "site");
    const auto& p = std::get<PreviewProposal::Path>(path->kind);
    EXPECT_TRUE(p.isDirectory);
    EXPECT_EQ(p.entry, "index.html");
    // An entry of the wrong type is ignored and the proposal kept, whereas a string that is no
    // plain file name refuses the whole proposal, as the list below shows. "." and empty path
    // segments are accepted.
    EXPECT_FALSE(
        std::get<PreviewProposal::Path>(parseEvent(R"({"v":1,"kind":"path","path":"a/./b","entry":3})")->kind)
            .entry);
    EXPECT_TRUE(parseEvent(R"({"v":1,"kind":"path","path":"a//b"})"));

    // Ports must lie between 1 and 65535, and the version must be a number that reads as 1. Paths
    // must be relative, not empty and without ".." segments. An entry must be a single name, so
    // slashes, backslashes and ".." are refused, which keeps the opened file inside the proposed
    // folder. The last case is a preview that is no object at all.
    for (const char* bad :
         {R"({})", R"({"v":2,"kind":"port","port":80})", R"({"v":"1","kind":"port","port":80})",
          R"({"kind":"port","port":80})", R"({"v":1,"kind":"port","port":0})",
          R"({"v":1,"kind":"port","port":65536})", R"({"v":1,"kind":"port"})",
          R"({"v":1e300,"kind":"port","port":80})", R"({"v":1,"kind":"port","port":1e300})",
          R"({"v":1,"kind":"Port","port":80})", R"({"v":1,"kind":"path","path":"/etc/hosts"})",
          R"({"v":1,"kind":"path","path":"a/../b"})", R"({"v":1,"kind":"path","path":""})",
          R"({"v":1,"kind":"path","path":"a","entry":""})",
          R"({"v":1,"kind":"path","path":"a","entry":"x/y"})",
          R"({"v":1,"kind":"path","path":"a","entry":"x\\y"})",
          R"({"v":1,"kind":"path","path":"a","entry":".."})", R"("x")"})
        EXPECT_FALSE(parseEvent(bad)) << bad;
}
