/*
 * Checks, through one table of drafts, when a draft counts as a slash command and how its name and
 * args are split. The name is lower-cased, and surrounding white space is trimmed before the line
 * is judged.
 */
#include "kit/Commands/SlashIntent.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;

namespace {

struct SlashIntentCase {
    const char* draft;
    std::optional<SlashCommand> expected;
};

} // namespace

TEST(SlashIntentTest, ClassifiesDrafts) {
    const auto command = [](const char* name, std::optional<std::string> args = std::nullopt) {
        return std::optional<SlashCommand>(SlashCommand{name, std::move(args)});
    };
    const SlashIntentCase cases[] = {
        {"/compact", command("compact")},
        {"  /Compact   now please  ", command("compact", "now please")},
        {"/compact\targ", command("compact", "arg")},
        {"/compact\n", command("compact")},
        {"\t/x\u3000y\u00a0", command("x", "y")},
        {"/review:full-1.2", command("review:full-1.2")},
        {"/7zip a  b", command("7zip", "a  b")},
        {"/compact\u2003 tail", command("compact", "tail")},
        {"/review!", std::nullopt},
        {"/", std::nullopt},
        {"/ compact", std::nullopt},
        {"//compact", std::nullopt},
        {"/-x", std::nullopt},
        {"/_x", std::nullopt},
        {"/.x", std::nullopt},
        {"/compact\nmore", std::nullopt},
        {"/compact\r\nmore", std::nullopt},
        {"/compact now\u2028more", std::nullopt},
        {"hello /compact", std::nullopt},
        {"", std::nullopt},
        {" \n\t", std::nullopt},
        {"/caf\u00e9", std::nullopt},
        {"/cafe\u0301", std::nullopt},
        {"/\u0301compact", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SlashIntent::classify(c.draft).command, c.expected) << c.draft;
}
