/*
 * Checks the reading and making of UUID text: the canonical form, name-based version 5 and
 * time-based version 7. A string must be in canonical lower case, while a UUID value that was
 * already parsed is taken as it is. Version 7 is tested with given random bytes, where the whole
 * result can be worked out, and through newV7(), where only the time and the version digit are
 * known.
 */
#include "domain/DomainID.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace zentrova::domain;

TEST(DomainIDTest, ParseAcceptsOnlyCanonicalLowerCase) {
    struct Case {
        const char* text;
        bool canonical;
    };
    // Length alone does not settle these cases. The two hyphen rows have 36 characters, and the
    // last row has 34 ASCII characters plus the two bytes of one UTF-8 letter, again 36 bytes, so
    // they fail only on what stands at each position.
    const Case cases[] = {
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430C8", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c", false},   // 35
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c88", false}, // 37
        {"6ba7b8109dad-11d1-80b4-00c04fd430c8a", false},  // hyphen missing
        {"6ba7b81-09dad-11d1-80b4-00c04fd430c8", false},  // hyphen moved
        {"{6ba7b810-9dad-11d1-80b4-00c04fd430c}", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        // isCanonical() and parse() have to agree on each row, so that text which passes the first
        // can also be read by the second.
        EXPECT_EQ(DomainID::isCanonical(c.text), c.canonical) << c.text;
        EXPECT_EQ(DomainID::parse(c.text).has_value(), c.canonical) << c.text;
    }
    EXPECT_EQ(DomainID::parse("00000000-0000-0000-0000-000000000000")->bytes, UUID{}.bytes);
}

TEST(DomainIDTest, Version5ReproducesPublishedVectors) {
    // Python's uuid.uuid5 vectors for the DNS and URL namespaces.
    EXPECT_EQ(DomainID::v5("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "python.org"),
              "886313e1-3b8a-5372-9b90-0c9aee199e5d");
    EXPECT_EQ(DomainID::v5("6ba7b811-9dad-11d1-80b4-00c04fd430c8", "http://python.org/"),
              "4c565f0d-3f5a-5890-b41b-20cf47701c5e");
    EXPECT_EQ(DomainID::v5("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "www.example.com"),
              "2ed6657d-e927-568b-95e1-2665a8aea6a2");
}

TEST(DomainIDTest, Version5NamespaceMustBeCanonicalAsStringButNotAsValue) {
    const char* upper = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    try {
        DomainID::v5(upper, "python.org");
        // Reached only when v5() returns normally; without it a missing exception would let the
        // case pass.
        FAIL();
    } catch (const DomainIDError& e) {
        EXPECT_EQ(e.code, DomainIDError::Code::invalidNamespace);
    }
    // UUID::fromString() reads capitals too. The hash runs over the namespace bytes and not their
    // spelling, so the result equals the one for the lower-case text.
    auto value = UUID::fromString(upper);
    ASSERT_TRUE(value);
    EXPECT_EQ(DomainID::v5(*value, "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
}

TEST(DomainIDTest, Version7FromPartsChecksTimeThenCount) {
    std::vector<std::uint8_t> ten(10, 0xff);
    std::vector<std::uint8_t> nine(9, 0), eleven(11, 0);
    // The time field of version 7 has 48 bits, so 2^48 - 1 is the last time that fits and max + 1
    // must be refused.
    const std::int64_t max = (std::int64_t{1} << 48) - 1;
    // Gives the code of the error, or nullopt when f does not throw, so a missing exception shows
    // up as a failed comparison.
    auto code = [](auto&& f) {
        try {
            f();
        } catch (const DomainIDError& e) {
            return std::optional(e.code);
        }
        return std::optional<DomainIDError::Code>();
    };
    using C = DomainIDError::Code;
    EXPECT_EQ(code([&] { DomainID::v7(max + 1, ten); }), C::invalidUnixMilliseconds);
    EXPECT_EQ(code([&] { DomainID::v7(-1, ten); }), C::invalidUnixMilliseconds);
    EXPECT_EQ(code([&] { DomainID::v7(0, nine); }), C::invalidRandomByteCount);
    EXPECT_EQ(code([&] { DomainID::v7(0, eleven); }), C::invalidRandomByteCount);
    // Both arguments are wrong here, and the time is the one reported because it is checked first.
    EXPECT_EQ(code([&] { DomainID::v7(-1, nine); }), C::invalidUnixMilliseconds);

    auto id = DomainID::v7(max, ten);
    // Even with all input bits set, the version and variant bits replace random ones: the third
    // group becomes 7fff and the fourth bfff.
    EXPECT_EQ(id, "ffffffff-ffff-7fff-bfff-ffffffffffff");
    // The version takes the upper half of the first random byte, so 0a 11 becomes 7a11. The
    // variant takes the top two bits of the third byte: c5 is 11000101 and becomes 10000101, which
    // is 85.
    std::vector<std::uint8_t> parts{0x0a, 0x11, 0xc5, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(DomainID::v7(0x0123456789ab, parts), "01234567-89ab-7a11-8503-040506070809");
}

TEST(DomainIDTest, NewVersion7TruncatesMillisecondsAndRejectsTimesBefore1970) {
    EXPECT_THROW(DomainID::newV7(-0.001), DomainIDError);
    EXPECT_THROW(DomainID::newV7(std::numeric_limits<double>::infinity()), DomainIDError);
    auto epoch = DomainID::newV7(0.0);
    // The first 13 characters are the 48-bit time as twelve hex digits with one hyphen, and
    // position 14 is the version digit. The rest is random and can't be compared.
    EXPECT_EQ(epoch.substr(0, 13), "00000000-0000");
    EXPECT_EQ(epoch[14], '7');
    EXPECT_TRUE(DomainID::isCanonical(epoch));
    // Negative zero compares equal to zero, so it counts as the epoch and not as a time before it.
    EXPECT_EQ(DomainID::newV7(-0.0).substr(0, 13), "00000000-0000");
    // 0.0019 seconds are 1.9 milliseconds, which are cut to 1 and not rounded to 2.
    EXPECT_EQ(DomainID::newV7(0.0019).substr(0, 13), "00000000-0001");
    auto now = DomainID::newV7(std::chrono::system_clock::now());
    // Both ids may fall into the same millisecond, so the random part has to make them differ.
    EXPECT_NE(now, DomainID::newV7(std::chrono::system_clock::now()));
}
