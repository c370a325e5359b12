/*
 * Checks the table of read marks in memory and its sealed document form. The first tests drive
 * record, merged and covers on states built from literal marks. The last one takes a state through
 * encode and decode, then hands decode documents sealed by hand and looks at which error each one
 * ends in. Two rules matter throughout: the through value of a mark does not go down, and a state
 * holds at most 512 marks, those with the oldest stamps leaving first.
 */
#include "kit/ReadMarks/ReplyReadState.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/ReadMarks/ReplyReadSync.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Bytes;
using zentrova::platform::ByteView;
using ReadMark = ReplyReadState::Mark;

namespace {

// Builds a document without ReplyReadSync::encode, so a test can choose the format byte and seal
// any text. The layout is one format byte followed by the box bundle, all in base64. The byte
// stays outside the encryption.
std::string sealText(const std::string& text, ByteView recipient, std::uint8_t format = 1) {
    Bytes payload{format};
    const Bytes bundle =
        Box::encrypt(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), recipient);
    payload.insert(payload.end(), bundle.begin(), bundle.end());
    return Base64Coding::encode(payload);
}

/// 512 sessions "s000" to "s511", marked at times 1000 to 1511.
ReplyReadState fullState() {
    ReplyReadState state;
    for (int i = 0; i < 512; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "s%03d", i);
        state.record(id, 1, 1000 + i);
    }
    return state;
}

} // namespace

TEST(ReplyReadStateTest, RecordMovesOnlyForwardAndChecksLimits) {
    ReplyReadState state;
    EXPECT_TRUE(state.record("a", 5, 10));
    // Repeating through 5 at time 20 is refused and does not refresh the stamp, which stays 10.
    EXPECT_FALSE(state.record("a", 5, 20));
    EXPECT_FALSE(state.record("a", 4, 30));
    EXPECT_EQ(state.replies().at("a"), (ReadMark{5, 10}));
    // A larger through wins even with an earlier stamp, so updatedAt may go backwards, here from
    // 10 to 1.
    EXPECT_TRUE(state.record("a", 6, 1));
    EXPECT_EQ(state.replies().at("a"), (ReadMark{6, 1}));

    // The limits are tested on both sides: 256 characters pass and 257 fail, through runs from 1
    // to 2'147'483'647, and the stamp must not be negative. A dot, a space or a byte outside ASCII
    // makes the id invalid.
    const struct {
        std::string id;
        std::int64_t through, updatedAt;
        bool taken;
    } cases[] = {
        {"", 1, 0, false},
        {std::string(257, 'x'), 1, 0, false},
        {std::string(256, 'x'), 1, 0, true},
        {"has.dot", 1, 0, false},
        {"has space", 1, 0, false},
        {"caf\xC3\xA9", 1, 0, false},
        {"Az09-_", 1, 0, true},
        {"t0", 0, 0, false},
        {"t1", 2'147'483'648, 0, false},
        {"t2", 2'147'483'647, 0, true},
        {"t3", 1, -1, false},
    };
    for (const auto& c : cases) {
        ReplyReadState fresh;
        EXPECT_EQ(fresh.record(c.id, c.through, c.updatedAt), c.taken) << c.id << " " << c.through;
        EXPECT_EQ(fresh.isEmpty(), !c.taken);
    }
}

TEST(ReplyReadStateTest, TrimKeepsTheNewest512) {
    ReplyReadState state = fullState();
    const ReplyReadState before = state;
    // Stamp 999 would make this the 513th mark and the oldest, so trimming takes it out again at
    // once and record reports false.
    EXPECT_FALSE(state.record("older", 1, 999));
    EXPECT_EQ(state, before);

    EXPECT_TRUE(state.record("newer", 1, 5000));
    EXPECT_EQ(state.replies().size(), 512u);
    EXPECT_FALSE(state.sessionIDs().contains("s000"));

    // Among equal oldest stamps the largest id goes first.
    ReplyReadState ties;
    for (const char* id : {"b", "a", "c"})
        ties.record(id, 1, 0);
    // Together the two states have 515 marks. The three at time 0 are dropped, so s002 with stamp
    // 1002 stays.
    ReplyReadState many = fullState().merged(ties);
    EXPECT_EQ(many.replies().size(), 512u);
    EXPECT_TRUE(many.sessionIDs().contains("s002"));
    EXPECT_FALSE(many.sessionIDs().contains("a"));

    // 511 newer marks and two equally old ones: the larger id of the two is dropped.
    ReplyReadState mixed;
    for (int i = 0; i < 511; ++i)
        mixed.record("n" + std::to_string(i), 1, 1000);
    mixed.record("a", 1, 0);
    EXPECT_FALSE(mixed.record("b", 1, 0));
    EXPECT_TRUE(mixed.sessionIDs().contains("a"));
}

TEST(ReplyReadStateTest, MergeAndCovers) {
    const auto one = [](std::int64_t through, std::int64_t updatedAt) {
        ReplyReadState s;
        s.record("x", through, updatedAt);
        return s;
    };
    // The larger through wins whichever side it is on, even against a later stamp.
    EXPECT_EQ(one(7, 1).merged(one(5, 9)).replies().at("x"), (ReadMark{7, 1}));
    EXPECT_EQ(one(5, 9).merged(one(7, 1)).replies().at("x"), (ReadMark{7, 1}));
    // On equal through the merge takes the later stamp, unlike record, which leaves such a mark
    // alone.
    EXPECT_EQ(one(5, 3).merged(one(5, 9)).replies().at("x"), (ReadMark{5, 9}));
    EXPECT_EQ(one(5, 9).merged(ReplyReadState()).replies().at("x"), (ReadMark{5, 9}));

    const auto state = one(5, 1);
    EXPECT_TRUE(state.covers("x", 5));
    EXPECT_TRUE(state.covers("x", 1));
    EXPECT_FALSE(state.covers("x", 6));
    // Position 0 is not covered although it lies below 5; 0 is what through returns for an unknown
    // session.
    EXPECT_FALSE(state.covers("x", 0));
    EXPECT_FALSE(state.covers("y", 1));
    EXPECT_EQ(state.through("y"), 0);
}

TEST(ReplyReadStateTest, DocumentsAreTakenWholeOrNotAtAll) {
    const AccountKeys keys(Bytes(32, 0x21));
    // Decoding needs the keys but no transport, hence the null pointer.
    const ReplyReadSync sync(nullptr, keys);
    const auto& recipient = keys.contentKeyPair().publicKey;

    ReplyReadState state;
    state.record("s1", 4, 100);
    EXPECT_EQ(sync.decode(ReplyReadSync::encode(state, recipient)), state);
    EXPECT_EQ(sync.decode(sealText(R"({"v":1,"replies":{"s1":{"through":4,"updatedAt":100}},"extra":true})",
                                   recipient)),
              state);

    // One entry above the limit. Decoding does not trim such a document to 512 as a merge would;
    // it refuses it whole.
    std::string many = R"({"v":1,"replies":{)";
    for (int i = 0; i < 513; ++i)
        many += (i ? "," : "") + std::string("\"s") + std::to_string(i) + R"(":{"through":1,"updatedAt":1})";
    many += "}}";

    // Turns the outcome of decode into a word, so each check below also pins down which kind of
    // error refused the document. An exception of another type escapes and fails the test.
    const auto failure = [&](const std::string& value) -> std::string {
        try {
            sync.decode(value);
        } catch (const UsageSnapshotCodecError& e) {
            return std::string("codec ") + e.what();
        } catch (const ReplyReadSync::Failure&) {
            return "invalidState";
        } catch (const BoxError&) {
            return "box";
        } catch (const zentrova::platform::JsonError&) {
            return "json";
        }
        return "read";
    };
    EXPECT_EQ(failure("%%%"), "codec invalidBase64");
    EXPECT_EQ(failure(""), "codec unsupportedFormat");
    EXPECT_EQ(failure(sealText(R"({"v":1,"replies":{}})", recipient, 2)), "codec unsupportedFormat");
    EXPECT_EQ(failure(sealText(R"({"v":2,"replies":{}})", recipient)), "codec unsupportedSchema");
    EXPECT_EQ(failure(sealText(many, recipient)), "invalidState");
    EXPECT_EQ(failure(sealText(R"({"v":1,"replies":{"a b":{"through":1,"updatedAt":1}}})", recipient)),
              "invalidState");
    EXPECT_EQ(failure(sealText(R"({"v":1,"replies":{"a":{"through":0,"updatedAt":1}}})", recipient)),
              "invalidState");
    // A missing or wrongly typed field is a JSON error, while a well-formed field with a value out
    // of range, such as through 0 above, is an invalid state.
    EXPECT_EQ(failure(sealText(R"({"v":1,"replies":{"a":{"through":1}}})", recipient)), "json");
    EXPECT_EQ(failure(sealText(R"({"v":1})", recipient)), "json");
    EXPECT_EQ(failure(sealText(R"({"v":"1","replies":{}})", recipient)), "json");
    EXPECT_EQ(failure(sealText("not json", recipient)), "json");
    EXPECT_EQ(
        failure(sealText(R"({"v":1,"replies":{}})", AccountKeys(Bytes(32, 3)).contentKeyPair().publicKey)),
        "box");
}
