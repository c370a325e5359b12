/*
 * Checks the writer that appends compact JSON straight to a string, without building a tree first.
 * Strings, numbers and a whole object are compared byte for byte with what the tree based writers
 * give for the same data. The caller places the braces with put and carries a first flag from key
 * to key, which decides whether a comma is due. Text that is not UTF-8 is refused with false.
 */
#include "platform/JsonWriter.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace zentrova::platform;

namespace {

std::string written(const std::string& text, SlashEscaping slashes) {
    std::string out;
    json::CompactWriter writer(out, slashes);
    EXPECT_TRUE(writer.string(text));
    return out;
}

} // namespace

TEST(JsonWriterTest, StringsAreTheDocumentWritersBytes) {
    // The string with a NUL is given its length, 10, because construction from a plain literal
    // would stop at the NUL and test just "nul".
    std::vector<std::string> texts = {"",
                                      "plain",
                                      "a/b//c",
                                      "quote \" and \\ backslash",
                                      "tab\there\nnew\rline",
                                      "\b\f",
                                      std::string("nul\0inside", 10),
                                      "\x7f delete",
                                      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                                      "/v1/kv/bench.key"};
    for (int c = 0; c < 0x80; ++c)
        texts.push_back(std::string(1, static_cast<char>(c)));
    for (const auto& text : texts) {
        for (auto slashes : {SlashEscaping::plain, SlashEscaping::escaped}) {
            EXPECT_EQ(written(text, slashes), json::writeCompact(Json(text), slashes))
                << "text of " << text.size() << " bytes, slashes " << static_cast<int>(slashes);
        }
    }
}

TEST(JsonWriterTest, TextThatIsNotUtf8IsRefusedAndNothingIsWritten) {
    // Four ways to break UTF-8: a byte that cannot occur, a sequence cut short, an encoded
    // surrogate and an overlong form of the slash.
    for (std::string bad : {"\xff", "ok \xc3", "\xed\xa0\x80 surrogate", "\xc0\xaf overlong"}) {
        std::string out = "[1,";
        json::CompactWriter writer(out);
        EXPECT_FALSE(writer.string(bad));
        // With first false, a comma is due before the key. The text must be checked before that
        // comma goes out, or a refused key would leave a stray one behind.
        bool first = false;
        EXPECT_FALSE(writer.key(bad, first));
        EXPECT_FALSE(first);
        EXPECT_EQ(out, "[1,");
    }
}

TEST(JsonWriterTest, NumbersAndMembersReadAsTheDocumentWritesThem) {
    // The values span both signs of zero, the extremes of double, and sizes where the text changes
    // between plain digits and an exponent.
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.5,
                             0.1,
                             1e-5,
                             1.5e-7,
                             1e15,
                             1e16,
                             1e21,
                             123.456,
                             8.0e8,
                             6.02e23,
                             851234567.123456,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min()};
    for (double value : values) {
        std::string out;
        json::CompactWriter(out).number(value);
        EXPECT_EQ(out, Json(value).dump()) << value;
    }
    // JSON has no form for NaN or infinity, so null takes their place.
    for (double value : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        std::string out;
        json::CompactWriter(out).number(value);
        EXPECT_EQ(out, "null");
    }

    std::string out;
    json::CompactWriter writer(out);
    // The flag starts true so that the first key gets no comma; key clears it, and knownKey then
    // writes one. The result is {"a\"b":-9223372036854775808,"ok":false}.
    bool first = true;
    writer.put('{');
    ASSERT_TRUE(writer.key("a\"b", first));
    writer.integer(std::numeric_limits<std::int64_t>::min());
    writer.knownKey("ok", first);
    writer.boolean(false);
    writer.put('}');
    OrderedJson expected = OrderedJson::object();
    expected["a\"b"] = std::numeric_limits<std::int64_t>::min();
    expected["ok"] = false;
    EXPECT_EQ(out, json::writeCompact(expected));
}
