/*
 * Compares the bulk JSON parse with the plain one on texts built around long strings, then checks
 * how packet decoding hands over its data. The plain parse is the reference: both must accept or
 * refuse a text alike and give equal values where they accept it. Packet decoding puts the parsed
 * JSON in the caller's optional and not in the packet itself.
 */
#include "platform/BulkJson.hpp"

#include "platform/Json.hpp"
#include "platform/socketio/SocketIOPacket.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zentrova::platform;

namespace {

std::string bulkJsonBase64Text(std::size_t length, char salt) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    std::string text;
    // Steps of 7 pass through all 65 characters before repeating, as 7 and 65 share no factor. The
    // salt picks the start: 'a' is 97, and 97 mod 65 is 32, the letter g. The = signs also fall
    // mid-text, so this only resembles Base64.
    for (std::size_t i = 0; i < length; ++i)
        text += alphabet[(i * 7 + static_cast<std::size_t>(salt)) % 65];
    return text;
}

} // namespace

// Whatever the text, the bulk parse answers exactly what the plain parse answers.
TEST(BulkJsonTest, AnswersWhatThePlainParseAnswers) {
    const auto a = bulkJsonBase64Text(300000, 'a');
    const auto b = bulkJsonBase64Text(1024, 'b');
    // This is one character shorter than b, and both go into the same document, so strings on
    // either side of 1024 characters are met together.
    const auto shortText = bulkJsonBase64Text(1023, 'c');
    const std::string nested(json::maxDepth, '[');
    const std::string closing(json::maxDepth, ']');
    const std::vector<std::string> texts{
        R"([{"ok":true,"result":")" + a + R"("}])",
        R"({"body":")" + a + R"(","headers":[["x",")" + b + R"("]],"s":")" + shortText + R"(","n":1.5})",
        R"({")" + a + R"(":1})",                            // a long key
        R"({"k":")" + a + R"(","k":")" + b + R"("})",       // a repeated key
        R"({"k":")" + a + R"(\n"})",                        // an escape inside
        R"({"k":")" + a + "\xc3\xa9" + R"("})",             // non-ASCII text
        R"({"k":")" + a + "\xff" + R"("})",                 // not UTF-8
        R"({"k":")" + a + "\x01" + R"("})",                 // a control character
        R"({"k":")" + a + R"(","z":"\u0000)" + b + R"("})", // the marker spelled by the text
        R"({"k":")" + a,                                    // unterminated
        R"({")" + a + R"("})",                              // a long string where a key must stand
        R"([")" + a + R"("] trailing)",
        nested + R"(")" + a + R"(")" + closing,
        "[" + nested + R"(")" + a + R"(")" + closing + "]", // one level too deep
        R"(")" + a + R"(")",
    };
    for (const auto& text : texts) {
        const auto plain = json::tryParse(text);
        const auto bulk = json::tryParseBulk(text);
        ASSERT_EQ(plain.has_value(), bulk.has_value()) << text.substr(0, 40);
        if (plain) {
            EXPECT_TRUE(*plain == *bulk) << text.substr(0, 40);
        }
    }
    // Two parsers that refused everything would also agree, so these lines pin one result of each
    // kind. They go by position: entry 0 is well formed and entry 6 holds the byte FF.
    EXPECT_TRUE(json::tryParseBulk(texts[0]).has_value());
    EXPECT_FALSE(json::tryParseBulk(texts[6]).has_value());
}

TEST(BulkJsonTest, PacketDecodeHandsOverTheParsedData) {
    const auto result = bulkJsonBase64Text(5000, 'r');
    std::optional<Json> parsed;
    // In Socket.IO text the 3 marks an acknowledgement, the 7 is its id and the JSON follows.
    auto packet = SocketIOPacket::decode(R"(37[{"ok":true,"result":")" + result + R"("}])", parsed);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->id, 7);
    EXPECT_TRUE(packet->data.empty());
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)[0]["result"].get<std::string>(), result);
    // The optional still holds the last result here, so decode must clear it when a packet carries
    // no data. A literal null, tried next, counts as data and fills it.
    packet = SocketIOPacket::decode("37", parsed);
    ASSERT_TRUE(packet);
    EXPECT_FALSE(parsed);
    packet = SocketIOPacket::decode("37null", parsed);
    ASSERT_TRUE(packet);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->is_null());
    // The string's closing quote is missing, so the data does not parse and the whole packet is
    // refused.
    EXPECT_FALSE(SocketIOPacket::decode(R"(37[")" + result + R"(])", parsed));
}
