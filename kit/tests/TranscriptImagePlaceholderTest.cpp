/*
 * Pins down, with two tables, how a paste number is read from an attachment name and how
 * placeholders with such a number are cut from a text. Both sides compare numbers, not spellings,
 * so 0012 reads as 12 and #01 matches a shown 1.
 */
#include "kit/Messages/TranscriptImagePlaceholder.hpp"

#include <gtest/gtest.h>

using zentrova::kit::TranscriptImagePlaceholder;

// The whole name must fit: nine digits pass and ten do not, and endings of one or six letters
// fail.
TEST(TranscriptImagePlaceholderTest, PasteNumbersOfAttachmentNames) {
    const struct {
        const char* name;
        std::optional<std::int64_t> id;
    } cases[] = {
        {"claude-image-3.png", 3},
        {"claude-image-0012.jpeg", 12},
        {"claude-image-999999999.webp", 999999999},
        {"claude-image-3.PNG", std::nullopt},
        {"claude-image-3.p", std::nullopt},
        {"claude-image-3.abcdef", std::nullopt},
        {"claude-image-1234567890.png", std::nullopt},
        {"x-claude-image-3.png", std::nullopt},
        {"Claude-image-3.png", std::nullopt},
        {"claude-image-3.png\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptImagePlaceholder::pasteID(c.name), c.id) << c.name;
}

// One blank or tab after a removed placeholder goes with it, while a line break stays. With
// nothing to remove, the outer blanks survive.
TEST(TranscriptImagePlaceholderTest, ShownPlaceholdersAreRemoved) {
    const struct {
        const char* text;
        std::set<std::int64_t> shown;
        const char* expected;
    } cases[] = {
        {"look [Image #1] and [Image #2] here", {1}, "look and [Image #2] here"},
        {"[Image #4]", {4}, ""},
        {"  [Image #2] text  ", {}, "  [Image #2] text  "},
        {"  [Image #2] text  ", {7}, "  [Image #2] text  "},
        {"a [Image #01] b", {1}, "a b"},
        {"a [Image #1]  b", {1}, "a  b"},
        {"a [Image #1]\nb", {1}, "a \nb"},
        {"a [Image #1]\tb", {1}, "a b"},
        {"[image #1] stays", {1}, "[image #1] stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptImagePlaceholder::removingShownPlaceholders(c.text, c.shown), c.expected)
            << c.text;
}
