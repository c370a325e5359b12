// History records become sealed "kxh-" rows below a floor; content the timeline holds is dropped
// against a budget of content keys; the known keys of relay messages.

#include "kit/Sync/RelayHistoryMaterializer.hpp"

#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Sync/RelayHistoryContentKey.hpp"
#include "kit/Sync/RelayHistoryKnownKeys.hpp"
#include "platform/Base64.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::Json;
using Case = RelayHistoryMaterializer::Outcome::Case;

// Drives the sealing error path: encrypt throws, so the materializer has to turn an exception into
// an outcome.
struct FailingHistoryEncryptor final : SessionEncryptor {
    platform::Bytes encrypt(platform::ByteView) const override { throw std::runtime_error("sealing failed"); }
    platform::Bytes decrypt(platform::ByteView) const override { return {}; }
};

// Four content blocks that yield five envelopes, because the tool_use block becomes a start and an
// end. Text stands on both sides of it, so a test can see that block order survives.
Json assistantLine() {
    return Json::parse(
        R"({"type":"assistant","timestamp":"2024-03-01T10:20:30Z","message":{"role":"assistant",
        "content":[{"type":"text","text":"first"},{"type":"thinking","thinking":"hmm"},
                   {"type":"tool_use","id":"t1","name":"Bash","input":{"cmd":"ls"}},{"type":"text","text":"last"}]}})");
}

Json historyEvent(const Json& envelope) {
    return envelope.at("ev");
}

TEST(RelayHistoryMaterializerTest, ContentKeysIgnoreIdsAndArgumentOrder) {
    // The id repeats the role, so texts built with different roles also differ in id; equal keys
    // for them prove that the id is left out.
    auto text = [](const char* role, const char* body, bool thinking) {
        Json ev{{"t", "text"}, {"text", body}};
        if (thinking)
            ev["thinking"] = true;
        return Json{{"role", role}, {"ev", ev}, {"id", role}};
    };
    // Both texts trim to "hi", and the role "x" gives the same key as "agent", while the next
    // check keeps "user" apart.
    EXPECT_EQ(RelayHistoryContentKey::key(text("agent", "  hi\n", false)),
              RelayHistoryContentKey::key(text("x", "hi", false)));
    EXPECT_NE(RelayHistoryContentKey::key(text("user", "hi", false)),
              RelayHistoryContentKey::key(text("agent", "hi", false)));
    EXPECT_NE(RelayHistoryContentKey::key(text("agent", "hi", true)),
              RelayHistoryContentKey::key(text("agent", "hi", false)));
    // Text that is blank after trimming gets no key, so it can neither be counted in a budget nor
    // matched against one.
    EXPECT_FALSE(RelayHistoryContentKey::key(text("agent", " \n ", false)));
    // Pins the hashed string: kind "t", role, thinking flag (0 for a plain text) and trimmed text,
    // joined by bars. Keys built with another layout would not match these.
    EXPECT_EQ(RelayHistoryContentKey::key(text("user", "hi", false)),
              RelayHistoryContentKey::digest("t|user|0|hi"));
    // SHA-256 of "abc" cut to its first 24 hex digits, which is 12 of the 32 bytes.
    EXPECT_EQ(RelayHistoryContentKey::digest("abc"), "ba7816bf8f01cfea414140de");

    auto call = [](const char* args) {
        return Json{
            {"ev", {{"t", "tool-call-start"}, {"name", "Bash"}, {"args", Json::parse(args)}, {"call", "c"}}}};
    };
    EXPECT_EQ(RelayHistoryContentKey::key(call(R"({"a":1,"b":[2.5,3]})")),
              RelayHistoryContentKey::key(call(R"({"b":[2.5,3],"a":1})")));
    EXPECT_NE(RelayHistoryContentKey::key(call(R"({"a":1})")),
              RelayHistoryContentKey::key(call(R"({"a":1.5})")));
    // A start without name or arguments still has a key: the name is empty between the bars, and
    // missing arguments count as an empty object wrapped under "a".
    EXPECT_EQ(RelayHistoryContentKey::key(Json{{"ev", {{"t", "tool-call-start"}}}}),
              RelayHistoryContentKey::digest(R"(c||{"a":{}})"));
    // An end has no content key of its own, so whether it is dropped has to depend on its start.
    EXPECT_FALSE(RelayHistoryContentKey::key(Json{{"ev", {{"t", "tool-call-end"}, {"call", "c"}}}}));
    EXPECT_FALSE(RelayHistoryContentKey::key(Json{{"ev", "text"}}));
}

TEST(RelayHistoryMaterializerTest, KnownKeysOfARelayMessage) {
    const Json message = Json::parse(R"({"content":{"claudeUuid":"u1","codexItemId":"","time":500,
        "ev":{"t":"tool-call-start","call":"c1","name":"Bash","args":{}}}})");
    auto keys = RelayHistoryKnownKeys::keys(&message, "L", true, std::nullopt);
    EXPECT_EQ(keys.localIds, (std::set<std::string>{"L"}));
    // The empty codexItemId is left out, so an empty string does not count as a known native id.
    EXPECT_EQ(keys.nativeIds, (std::set<std::string>{"u1"}));
    EXPECT_EQ(keys.callIds, (std::set<std::string>{"c1"}));
    EXPECT_EQ(keys.contentCounts.size(), 1u);
    // The limit is inclusive: the message's time is 500, so 499 drops its content and 500 keeps
    // it.
    EXPECT_TRUE(RelayHistoryKnownKeys::keys(&message, std::nullopt, true, 499).contentCounts.empty())
        << "later than the limit";
    EXPECT_EQ(RelayHistoryKnownKeys::keys(&message, std::nullopt, true, 500).contentCounts.size(), 1u);
    EXPECT_TRUE(
        RelayHistoryKnownKeys::keys(&message, std::nullopt, false, std::nullopt).contentCounts.empty());
    // A null message is allowed and the local id is still recorded, even an empty one, unlike the
    // empty native id above.
    EXPECT_EQ(RelayHistoryKnownKeys::keys(nullptr, "", true, std::nullopt).localIds,
              (std::set<std::string>{""}));
    // Merging adds the counts and unites the id sets: the same tool call in both gives 1 + 1 = 2.
    keys.merge(RelayHistoryKnownKeys::keys(&message, "M", true, std::nullopt));
    EXPECT_EQ(keys.contentCounts.begin()->second, 2);
    EXPECT_EQ(keys.localIds.size(), 2u);
}

TEST(RelayHistoryMaterializerTest, TranscriptLinesBecomeEnvelopes) {
    RelayHistoryMaterializer::ToolResults results{{"t1", Json("done")}};
    auto envelopes = RelayHistoryMaterializer::envelopes(assistantLine(), "r", results);
    ASSERT_EQ(envelopes.size(), 5u);
    const std::vector<std::string> types{"text", "text", "tool-call-start", "tool-call-end", "text"};
    for (std::size_t i = 0; i < envelopes.size(); ++i) {
        // Ids number the envelopes, not the blocks: the last text is the fourth block but gets
        // r-e4, since the tool call took 2 and 3.
        EXPECT_EQ(envelopes[i]["id"], "r-e" + std::to_string(i));
        EXPECT_EQ(envelopes[i]["role"], "agent");
        EXPECT_EQ(envelopes[i]["claudeUuid"], "r");
        // 2024-03-01T10:20:30Z in milliseconds since the epoch.
        EXPECT_EQ(envelopes[i]["time"], 1709288430000);
        EXPECT_EQ(historyEvent(envelopes[i])["t"], types[i]);
    }
    EXPECT_EQ(historyEvent(envelopes[1])["thinking"], true);
    EXPECT_EQ(historyEvent(envelopes[2]), (Json{{"t", "tool-call-start"},
                                                {"call", "t1"},
                                                {"name", "Bash"},
                                                {"title", "Bash"},
                                                {"description", ""},
                                                {"args", {{"cmd", "ls"}}}}));
    EXPECT_EQ(historyEvent(envelopes[3]), (Json{{"t", "tool-call-end"}, {"call", "t1"}, {"result", "done"}}));
    // Without a result for t1 the end is still produced, so the call is closed, but it has no
    // result field.
    EXPECT_FALSE(
        historyEvent(RelayHistoryMaterializer::envelopes(assistantLine(), "r", {})[3]).contains("result"));

    // An empty string makes an envelope for a user line but none for an assistant line. One array
    // element that is not an object voids the whole line, even though the text before it is
    // usable.
    const std::vector<std::pair<const char*, std::size_t>> counts{
        {R"({"type":"user","message":{"content":""}})", 1},
        {R"({"type":"assistant","message":{"content":""}})", 0},
        {R"({"type":"assistant","message":{"content":"x"}})", 1},
        {R"({"type":"assistant"})", 0},
        {R"({"type":3,"message":{"content":"x"}})", 0},
        {R"({"type":"assistant","message":{"content":[{"type":"text","text":"a"},5]}})", 0},
        {R"({"type":"assistant","message":{"content":{"text":"a"}}})", 0},
    };
    for (const auto& [line, count] : counts)
        EXPECT_EQ(RelayHistoryMaterializer::envelopes(Json::parse(line), "r", {}).size(), count) << line;

    // Missing fields get defaults and do not reject the block. With no timestamp on the line, the
    // time inside message is used, and a negative one is kept as it is.
    auto bare = RelayHistoryMaterializer::envelopes(
        Json::parse(R"({"type":"assistant","message":{"time":-7,"content":[{"type":"tool_use"}]}})"), "r",
        {});
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare[0]["time"], -7);
    EXPECT_EQ(historyEvent(bare[0]), (Json{{"t", "tool-call-start"},
                                           {"call", ""},
                                           {"name", "unknown"},
                                           {"title", "unknown"},
                                           {"description", ""},
                                           {"args", Json::object()}}));
    // The role inside message decides, not the line's type: "system" on a user line becomes
    // "agent".
    auto user = RelayHistoryMaterializer::envelopes(
        Json::parse(R"({"type":"user","message":{"role":"system","content":"x"}})"), "r", {});
    EXPECT_EQ(user[0]["role"], "agent");
}

TEST(RelayHistoryMaterializerTest, ToolResultsComeFromUserLines) {
    const Json user = Json::parse(R"({"type":"user","message":{"content":[
        {"type":"tool_result","tool_use_id":"t1","content":"old"},{"type":"tool_result","tool_use_id":"t1","content":[1]},
        {"type":"tool_result","tool_use_id":"t2"},{"type":"tool_result","tool_use_id":""},{"type":"text","text":"x"}]}})");
    // For a repeated id the later result wins, so t1 ends as [1]. A result without content becomes
    // an empty string, and one with an empty id is dropped.
    EXPECT_EQ(RelayHistoryMaterializer::toolResults(user),
              (RelayHistoryMaterializer::ToolResults{{"t1", Json::parse("[1]")}, {"t2", Json("")}}));
    auto assistant = user;
    assistant["type"] = "assistant";
    EXPECT_TRUE(RelayHistoryMaterializer::toolResults(assistant).empty());
}

TEST(RelayHistoryMaterializerTest, RecordsSealBelowTheFloor) {
    const platform::Bytes key(32, 7);
    auto encryptor = std::make_shared<DataKeySessionEncryptor>(key);
    RelayHistoryMaterializer materializer(encryptor);
    const Json line = Json::parse(R"({"type":"assistant","message":{"content":[{"type":"text","text":"a"},
        {"type":"tool_use","id":"t1","name":"Bash","input":{}}]}})");
    RelayHistoryMaterializer::ContentBudget budget;
    std::int64_t floor = 100;
    // The text, the tool start and the tool end take three numbers below the floor: 100 - 3 = 97,
    // so they run 97, 98, 99 and the next record goes below them.
    auto outcome = materializer.materialize({"r1", "raw", line, 55}, floor, {}, budget);
    ASSERT_EQ(outcome.which, Case::materialized);
    ASSERT_EQ(outcome.messages.size(), 3u);
    EXPECT_EQ(floor, 97);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& m = outcome.messages[i];
        // The 2 is the length of "r1". With the length in front, an id that itself contains dashes
        // can still be told apart from the index.
        EXPECT_EQ(m.id, "kxh-2-r1-" + std::to_string(i));
        EXPECT_EQ(m.seq, 97 + static_cast<std::int64_t>(i));
        EXPECT_EQ(m.createdAt, 55);
        EXPECT_EQ(m.updatedAt, 55);
        EXPECT_EQ(m.content.t, "encrypted");
        const auto sealed = platform::Base64::decodeStrict(m.content.c);
        ASSERT_TRUE(sealed);
        const auto plain = Json::parse(platform::textOf(encryptor->decrypt(*sealed)));
        EXPECT_EQ(plain["role"], "session");
        EXPECT_EQ(plain["meta"], (Json{{"sentFrom", "cli"}}));
        EXPECT_EQ(plain["content"]["id"], "r1-e" + std::to_string(i));
    }

    const Json body{{"role", "session"}, {"content", {{"ev", {{"t", "text"}, {"text", "x"}}}}}};
    outcome = materializer.materialize({"é", "envelope", body, {}}, floor, {}, budget);
    ASSERT_EQ(outcome.which, Case::materialized);
    EXPECT_EQ(outcome.messages[0].id, "kxh-1-é-0") << "the length counts characters";
    EXPECT_EQ(Json::parse(platform::textOf(
                  encryptor->decrypt(*platform::Base64::decodeStrict(outcome.messages[0].content.c)))),
              body)
        << "an envelope record is sealed as it stands";
    EXPECT_EQ(floor, 96);

    // In turn: an empty id, one of 257 characters, a body that is not an object, an unknown kind,
    // and a line that yields no envelopes. None of them may move the floor.
    const std::vector<RelayHistoryRecord> unusable{
        {"", "raw", line, {}},
        {std::string(257, 'a'), "raw", line, {}},
        {"r", "raw", Json::array(), {}},
        {"r", "other", line, {}},
        {"r", "raw", Json::parse(R"({"type":"assistant","message":{"content":""}})"), {}},
    };
    for (const auto& record : unusable)
        EXPECT_EQ(materializer.materialize(record, floor, {}, budget).which, Case::unusable)
            << record.id.size();
    EXPECT_EQ(floor, 96);
    // 256 characters is the longest id accepted.
    EXPECT_EQ(materializer.materialize({std::string(256, 'a'), "raw", line, {}}, floor, {}, budget).which,
              Case::materialized);

    RelayHistoryMaterializer failing(std::make_shared<FailingHistoryEncryptor>());
    floor = 10;
    // The exception from encrypt comes back as unusable and does not escape. The numbers 7, 8 and
    // 9 are used up, so a later record starts below 7.
    EXPECT_EQ(failing.materialize({"r", "raw", line, {}}, floor, {}, budget).which, Case::unusable);
    EXPECT_EQ(floor, 7) << "a sealing failure leaves the floor lowered";
}

TEST(RelayHistoryMaterializerTest, TheBudgetCoversContentAlreadyShown) {
    RelayHistoryMaterializer materializer(std::make_shared<DataKeySessionEncryptor>(platform::Bytes(32, 1)));
    const Json line =
        Json::parse(R"({"type":"assistant","message":{"content":[{"type":"text","text":"only"}]}})");
    const auto envelopes = RelayHistoryMaterializer::envelopes(line, "r", {});
    const auto textKey = *RelayHistoryContentKey::key(envelopes[0]);
    // One copy of the text may be covered. The first record spends it and leaves the floor alone;
    // the entry stays in the map at 0 and covers nothing more, so r2 is sealed.
    RelayHistoryMaterializer::ContentBudget budget{{textKey, 1}};
    std::int64_t floor = 50;
    EXPECT_EQ(materializer.materialize({"r", "raw", line, {}}, floor, {}, budget).which, Case::allCovered);
    EXPECT_EQ(budget.at(textKey), 0);
    EXPECT_EQ(floor, 50);
    EXPECT_EQ(materializer.materialize({"r2", "raw", line, {}}, floor, {}, budget).which, Case::materialized);

    const Json tools =
        Json::parse(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash",
        "input":{"x":1}},{"type":"text","text":"after"}]}})");
    const auto toolEnvelopes = RelayHistoryMaterializer::envelopes(tools, "q", {});
    budget = {{*RelayHistoryContentKey::key(toolEnvelopes[0]), 1}};
    auto outcome = materializer.materialize({"q", "raw", tools, {}}, floor, {}, budget);
    ASSERT_EQ(outcome.which, Case::materialized);
    EXPECT_EQ(outcome.messages.size(), 1u) << "a covered tool start takes its end along";

    budget = {{textKey, 2}};
    // consumeContent spends the budget without sealing: 2 becomes 1. A record that yields no
    // envelopes spends nothing.
    RelayHistoryMaterializer::consumeContent({"r", "raw", line, {}}, {}, budget);
    EXPECT_EQ(budget.at(textKey), 1);
    RelayHistoryMaterializer::consumeContent({"r", "raw", Json::array(), {}}, {}, budget);
    EXPECT_EQ(budget.at(textKey), 1);
    const std::vector<Json> lone{Json{{"ev", {{"t", "tool-call-end"}, {"call", "z"}}}}};
    EXPECT_EQ(RelayHistoryMaterializer::dropCovered(lone, budget), lone) << "an end alone is never covered";
}

} // namespace
} // namespace zentrova::kit
