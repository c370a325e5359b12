/*
 * Runs recorded sessions through MessageNormalizer and compares each result with its stored
 * expectation. The golden helpers load the input and its options, and return a line-by-line
 * difference that is empty on a match. A second test checks that difference itself, since the
 * first relies on it for its verdict.
 */
#include "NormalizationGolden.hpp"
#include "kit/Messages/MessageNormalizer.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;

namespace {

// Each name selects an input and its matching .expected.json, so a new entry needs both.
const std::vector<std::string> sessions = {"claude", "codex", "acp", "envelope", "mixed", "cronjob"};

} // namespace

TEST(GoldenSessionTest, EachSessionGivesItsExpectedResult) {
    for (const auto& name : sessions) {
        const auto session = golden::load(name);
        // Stops here because an input without messages would test nothing.
        ASSERT_FALSE(session.messages.empty()) << name;
        const auto result = MessageNormalizer::normalizeWithSubagents(session.messages, session.options);
        const std::string difference = golden::compareWithExpected(name, result);
        EXPECT_TRUE(difference.empty()) << name << ".expected.json differs (- expected, + actual):\n"
                                        << difference;
        // Normalising the same input again gives the same result.
        EXPECT_EQ(MessageNormalizer::normalizeWithSubagents(session.messages, session.options), result)
            << name;
    }
}

TEST(GoldenSessionTest, ADifferenceIsShownLineByLine) {
    const std::string expected = "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3,\n  \"d\": 4\n}\n";
    const std::string actual = "{\n  \"a\": 1,\n  \"b\": 20,\n  \"c\": 3,\n  \"d\": 4\n}\n";
    EXPECT_EQ(golden::difference(expected, expected), "");
    EXPECT_EQ(
        golden::difference(expected, actual),
        "  1: {\n  2:   \"a\": 1,\n- 3:   \"b\": 2,\n+ 3:   \"b\": 20,\n  4:   \"c\": 3,\n  5:   \"d\": 4\n");
}
