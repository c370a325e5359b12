/*
 * Checks the sealed form of inbox documents and the JSON inside it. A sealed value is Base64 text
 * over one format byte and a Box bundle, whose plaintext is the document itself in format 1 and a
 * zlib stream in format 2. Opening undoes these layers in turn, and the tests break one layer at a
 * time to pin which error it raises. Rings, read states and deleted states are then checked for
 * their limits, their tolerance of odd input and their exact text.
 */
#include "kit/Inbox/AgentInboxCodec.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Inbox/AgentInboxCodecError.hpp"
#include "kit/Usage/UsageZlib.hpp"
#include "platform/Json.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Bytes;
using zentrova::platform::ByteView;
namespace json = zentrova::platform::json;

namespace {

class AgentInboxCodecTest : public ::testing::Test {
protected:
    // The view borrows the characters, so the text must outlive the call that uses it. A temporary
    // string is fine only within the same full expression.
    static ByteView bytes(std::string_view text) {
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }
    /// A stored value with any format byte around any plaintext.
    std::string raw(std::uint8_t format, ByteView plaintext) const {
        // Nothing is compressed here, so a caller asking for a readable format 2 value must pass a
        // zlib stream. The format byte stays outside the encryption.
        Bytes payload{format};
        const Bytes bundle = Box::encrypt(plaintext, pair.publicKey);
        payload.insert(payload.end(), bundle.begin(), bundle.end());
        return Base64Coding::encode(payload);
    }
    std::string opened(std::string_view text) const {
        return zentrova::platform::textOf(AgentInboxCodec::open(text, pair.secretKey));
    }
    // Returns the error itself, not just its code, so that tests can also compare the format
    // number it carries. A BoxError is not caught and would end the test.
    AgentInboxCodecError codecError(std::string_view text) const {
        try {
            AgentInboxCodec::open(text, pair.secretKey);
        } catch (const AgentInboxCodecError& error) {
            return error;
        }
        // This failure is what marks a successful open as wrong. The value returned after it
        // equals what the damaged stream case expects, so the comparison alone would not notice.
        ADD_FAILURE() << "no codec error";
        return AgentInboxCodecError::corruptPayload();
    }
    static AgentInboxMessage message(int i, const std::string& machine = "mac") {
        return {
            .id = "m" + std::to_string(i), .title = "t", .body = "b", .createdAt = i, .machineId = machine};
    }

    // Fixed key bytes keep the pairs the same on every run, and the second pair stands for a
    // reader the value was not sealed for.
    BoxKeyPair pair = Box::keyPair(Bytes(32, 0x11));
    BoxKeyPair other = Box::keyPair(Bytes(32, 0x22));
};

} // namespace

TEST_F(AgentInboxCodecTest, SealsFreshlyAndOpensBothFormats) {
    const std::string doc = R"({"a":"b/c"})";
    const std::string first = AgentInboxCodec::seal(bytes(doc), pair.publicKey);
    const std::string second = AgentInboxCodec::seal(bytes(doc), pair.publicKey);
    // Sealing the same document twice gives different text, so sealed values can't be compared to
    // find out whether a document changed. Open them first.
    EXPECT_NE(first, second);
    EXPECT_EQ(opened(first), doc);
    EXPECT_EQ(opened(second), doc);
    // New values are written in format 2, while the next check shows that format 1 must stay
    // readable.
    EXPECT_EQ(Base64Coding::decode(first)[0], 2);
    EXPECT_EQ(opened(raw(1, bytes(doc))), doc);
}

TEST_F(AgentInboxCodecTest, RefusesWhatIsNotAValue) {
    struct Case {
        const char* name;
        std::string text;
        AgentInboxCodecError expected;
    };
    const std::string sealed = AgentInboxCodec::seal(bytes("{}"), pair.publicKey);
    // The order of the checks matters here. 524289 characters is no multiple of four, yet the
    // answer is tooLarge, so length is tested before Base64. At 524288 characters the text decodes
    // to 393216 zero bytes and fails on its format instead. Empty text has no format byte to
    // report, hence nullopt, and a line break is refused rather than skipped.
    const Case cases[] = {
        {"format 3", raw(3, bytes("{}")), AgentInboxCodecError::unsupportedFormat(3)},
        {"empty", "", AgentInboxCodecError::unsupportedFormat(std::nullopt)},
        {"line break", sealed.substr(0, 8) + "\n" + sealed.substr(8), AgentInboxCodecError::invalidBase64()},
        {"outside the alphabet", "ab*d", AgentInboxCodecError::invalidBase64()},
        {"one over the limit", std::string(524289, 'A'), AgentInboxCodecError::tooLarge()},
        // Exactly at the limit the text is decoded: its bytes are zeros, so the format byte is 0.
        {"at the limit", std::string(524288, 'A'), AgentInboxCodecError::unsupportedFormat(0)},
        {"damaged stream", raw(2, bytes("not zlib")), AgentInboxCodecError::corruptPayload()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codecError(c.text), c.expected) << c.name;

    // With the wrong key the outer layers are still valid, so the failure comes from Box and keeps
    // its own type instead of becoming a codec error.
    EXPECT_EQ(
        zentrova::testing::thrownCode<BoxError>([&] { AgentInboxCodec::open(sealed, other.secretKey); }),
        BoxError::Code::authenticationFailed);
    EXPECT_EQ(zentrova::testing::thrownCode<BoxError>([&] { AgentInboxCodec::open(sealed, Bytes(5, 1)); }),
              BoxError::Code::invalidSecretKey);
}

TEST_F(AgentInboxCodecTest, ASmallValueThatInflatesPastTheLimitIsRefused) {
    const std::string huge(600000, ' ');
    // 600000 equal characters shrink to a tiny stream, so the length check on the sealed text lets
    // it through and only a limit on the inflated size can refuse it.
    const Bytes stream = UsageZlib::compress(bytes(huge));
    // Guards the premise: were the stream large, tooLarge could come from the text length and
    // prove nothing about inflation.
    ASSERT_LT(stream.size(), 4096u);
    EXPECT_EQ(codecError(raw(2, stream)), AgentInboxCodecError::tooLarge());
    // One byte under the limit still opens.
    const std::string fits(524288, ' ');
    EXPECT_EQ(opened(raw(2, UsageZlib::compress(bytes(fits)))).size(), 524288u);
}

TEST_F(AgentInboxCodecTest, RingsRoundTripWithTheirLimits) {
    AgentInboxRing ring{.machineId = "mac", .updatedAt = 77};
    for (int i = 1; i <= 250; ++i)
        ring.messages.push_back(message(i));
    // This message is the oldest and is cut from the written ring. It serves the slash check
    // further down.
    ring.messages[0].body = "a/b";
    const AgentInboxRing written =
        AgentInboxCodec::decodeRing(AgentInboxCodec::encodeRing(ring, pair.publicKey), pair.secretKey);
    ASSERT_EQ(written.messages.size(), 200u);
    // Writing keeps the newest 200 of 250 messages, taken from the end of the list: 250 - 200 = 50
    // are dropped, so the first one left is number 51.
    EXPECT_EQ(written.messages.front(), message(51));
    EXPECT_EQ(written.updatedAt, 77);

    // A document of 250 messages reads whole; "/" is not escaped in a ring.
    std::string json = AgentInboxCodec::ringJSON({.machineId = "mac", .messages = {ring.messages[0]}});
    EXPECT_NE(json.find("a/b"), std::string::npos);
    auto document = json::parse(json);
    // One message plus the 249 added here makes 250. The document is built by hand because
    // encodeRing would trim it, and reading must not apply the writer's limit.
    for (int i = 2; i <= 250; ++i)
        document["messages"].push_back(message(i).encode());
    EXPECT_EQ(AgentInboxCodec::decodeRingJSON(bytes(json::writeCompact(document))).messages.size(), 250u);
}

TEST_F(AgentInboxCodecTest, RingDocumentsReadTolerantlyButWholeShapeMatters) {
    const auto decode = [&](const std::string& text) { return AgentInboxCodec::decodeRingJSON(bytes(text)); };
    // Only the first message survives: the second names a machine other than the ring's, and the
    // third has no createdAt. A bad message is dropped by itself without spoiling the ring, and
    // the missing updatedAt reads as 0.
    const AgentInboxRing ring = decode(R"({"schemaVersion":1,"machineId":"mac","messages":[
        {"id":"a","title":"","body":"","createdAt":1,"machineId":"mac"},
        {"id":"b","title":"","body":"","createdAt":2,"machineId":"other"},
        {"id":"c","title":"","body":"","machineId":"mac"}]})");
    EXPECT_EQ(ring.updatedAt, 0);
    ASSERT_EQ(ring.messages.size(), 1u);
    EXPECT_EQ(ring.messages[0].id, "a");

    // Caught by hand because the schema number is part of the expected error, and thrownCode
    // yields only the code.
    try {
        decode(R"({"schemaVersion":2,"machineId":"mac","messages":[]})");
        ADD_FAILURE() << "schema 2 read";
    } catch (const AgentInboxCodecError& error) {
        EXPECT_EQ(error, AgentInboxCodecError::unsupportedSchema(2));
    }
    // The tolerance shown above ends at the ring's own fields. updatedAt may be absent, but as a
    // string it makes the whole ring corrupt, and so does a schemaVersion written as text.
    for (const char* text : {R"({"machineId":"mac","messages":[]})", R"({"schemaVersion":1,"messages":[]})",
                             R"({"schemaVersion":1,"machineId":"mac"})",
                             R"({"schemaVersion":1,"machineId":"mac","messages":[],"updatedAt":"x"})",
                             R"({"schemaVersion":"1","machineId":"mac","messages":[]})", "[]", "not json"})
        EXPECT_EQ(zentrova::testing::thrownCode<AgentInboxCodecError>([&] { decode(text); }),
                  AgentInboxCodecError::Code::corruptPayload)
            << text;
}

TEST_F(AgentInboxCodecTest, StatesRoundTripAndEscapeSlashes) {
    const AgentInboxReadState read{3, {{"a/b", 5}}};
    EXPECT_EQ(AgentInboxCodec::decodeReadState(AgentInboxCodec::encodeReadState(read, pair.publicKey),
                                               pair.secretKey),
              read);
    // Compared as exact text: keys are sorted and the slash is written with a backslash, unlike in
    // a ring. In the raw literal the backslash is a real character of the output.
    EXPECT_EQ(AgentInboxCodec::readStateJSON(read), R"({"ids":{"a\/b":5},"schemaVersion":1,"upTo":3})");
    const AgentInboxDeletedState deleted{{{"x", 1}}};
    EXPECT_EQ(AgentInboxCodec::decodeDeletedState(
                  AgentInboxCodec::encodeDeletedState(deleted, pair.publicKey), pair.secretKey),
              deleted);
    EXPECT_EQ(AgentInboxCodec::deletedStateJSON(deleted), R"({"ids":{"x":1},"schemaVersion":1})");

    // A read state may lack both schemaVersion and upTo, which a ring may not do with its
    // schemaVersion. The missing upTo reads as 0.
    EXPECT_EQ(AgentInboxCodec::decodeReadState(AgentInboxCodec::seal(bytes(R"({"ids":{}})"), pair.publicKey),
                                               pair.secretKey)
                  .upTo,
              0);
    // One mark with a wrong type refuses the whole state, whereas a ring merely drops a bad
    // message.
    for (const char* text : {"not json", R"({"ids":{"a":"x"}})", "[1]"})
        EXPECT_EQ(zentrova::testing::thrownCode<AgentInboxCodecError>([&] {
                      // The text is properly sealed first, so the error can only come from reading
                      // the document, not from opening it.
                      AgentInboxCodec::decodeReadState(AgentInboxCodec::seal(bytes(text), pair.publicKey),
                                                       pair.secretKey);
                  }),
                  AgentInboxCodecError::Code::corruptPayload)
            << text;
}
