// A computer's directory listing entry: the required name and type, the lower-cased type, and the
// tolerant reading of its size and time from numbers and digit strings.

#include "kit/Sync/MachineDirectoryEntry.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::Json;

TEST(MachineDirectoryEntryTest, ReadsNameAndLowerCasedType) {
    auto entry = MachineDirectoryEntry::decode(Json::parse(R"({"name":"src","type":"Directory"})"));
    EXPECT_EQ(entry.name, "src");
    EXPECT_EQ(entry.type, "directory");
    EXPECT_TRUE(entry.isDirectory());
    EXPECT_FALSE(entry.size);
    EXPECT_FALSE(entry.modified);

    // The type is stored in lower case, so FILE compares equal to "file", and a key the entry does
    // not know, here extra, is ignored.
    auto file = MachineDirectoryEntry::decode(
        Json::parse(R"({"name":"a.txt","type":"FILE","size":12,"modified":1700000000000,"extra":[1]})"));
    EXPECT_EQ(file, (MachineDirectoryEntry{"a.txt", "file", 12, 1700000000000}));
    EXPECT_FALSE(file.isDirectory());
}

TEST(MachineDirectoryEntryTest, SizeAndTimeAreReadTolerantly) {
    // The text is raw JSON, so the quoted rows are strings and the others numbers. A string must
    // be an optional sign followed by digits and nothing else, which rules out "12kb", " 5" and a
    // lone "+". Fractions are cut toward zero: 10.9 gives 10 and -3.7 gives -3. A value outside 64
    // bits gives nothing instead of the nearest end, so 9223372036854775808, one past the maximum,
    // reads as empty.
    struct Case {
        const char* size;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"2048", 2048},
        {R"("2048")", 2048},
        {R"("+7")", 7},
        {R"("-12")", -12},
        {R"("12kb")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("+")", std::nullopt},
        {R"(" 5")", std::nullopt},
        {R"("9223372036854775807")", INT64_MAX},
        {R"("-9223372036854775808")", INT64_MIN},
        {R"("9223372036854775808")", std::nullopt},
        {"10.9", 10},
        {"-3.7", -3},
        {"1e3", 1000},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"-9.3e18", std::nullopt},
        {"1e300", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"{}", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        // The same text fills both fields, which holds size and time to one rule. The entry itself
        // must decode in every row, even where the value is unusable.
        auto text =
            std::string(R"({"name":"n","type":"file","size":)") + c.size + ",\"modified\":" + c.size + "}";
        auto entry = MachineDirectoryEntry::decode(Json::parse(text));
        EXPECT_EQ(entry.size, c.expected) << c.size;
        EXPECT_EQ(entry.modified, c.expected) << c.size;
    }
}

// The tolerance stops at size and time. A name of 3 is not turned into text, and a document that
// is not an object throws as well.
TEST(MachineDirectoryEntryTest, AMissingOrMistypedNameOrTypeFailsTheEntry) {
    const char* cases[] = {
        R"({"type":"file"})",
        R"({"name":null,"type":"file"})",
        R"({"name":3,"type":"file"})",
        R"({"name":"a"})",
        R"({"name":"a","type":null})",
        R"({"name":"a","type":true})",
        R"(["name","a","type","file"])",
    };
    for (const char* text : cases)
        EXPECT_THROW(MachineDirectoryEntry::decode(Json::parse(text)), platform::JsonError) << text;
}

} // namespace
} // namespace zentrova::kit
