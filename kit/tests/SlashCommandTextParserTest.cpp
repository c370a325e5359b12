/*
 * Checks the parser that finds a slash command, a local command's output or a caveat in text
 * marked up with tags. Table-like tests pin single texts, and another pins the 8000-character
 * bound on output. A seeded random test then compares the parser with regular expressions for the
 * same markup. commandByPatterns is the reference for commands, so a change to what counts as a
 * command has to be made there as well as in the parser.
 */
#include "kit/Messages/SlashCommandTextParser.hpp"

#include "platform/text/Pattern.hpp"
#include "platform/text/Text.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace zentrova::kit;
using zentrova::platform::text::Pattern;

// A text is a command when its name, message and args elements leave nothing but white space
// behind. A name without a slash gains one, so model becomes /model, and args that trim to nothing
// count as absent.
TEST(SlashCommandTextParserTest, CommandsFromTheirMarkup) {
    const struct {
        const char* text;
        std::optional<ParsedSlashCommandText> expected;
    } cases[] = {
        {"<command-name>/clear</command-name>\n<command-message>clear</command-message>\n<command-args></"
         "command-args>",
         ParsedSlashCommandText{"/clear", std::nullopt}},
        {"<command-name>model</command-name><command-args>  opus \n</command-args>",
         ParsedSlashCommandText{"/model", "opus"}},
        {"  <command-name> \n /review\t</command-name>  ", ParsedSlashCommandText{"/review", std::nullopt}},
        {"<command-name>/clear</command-name> and more", std::nullopt},
        {"<command-name></command-name>", std::nullopt},
        {"<command-name>   </command-name>", std::nullopt},
        {"<command-name>a<b</command-name>", std::nullopt},
        {"<command-message>x</command-message>", std::nullopt},
        // A later element whose name is well formed is taken when the first holds a "<".
        {"<command-name>a<b></command-name><command-name>/ok</command-name>",
         ParsedSlashCommandText{"/ok", std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SlashCommandTextParser::command(c.text), c.expected) << c.text;
    // An unfinished tag after other text is enough here, but "<command" without its hyphen is not.
    EXPECT_TRUE(SlashCommandTextParser::mayBeLocalCommand("x <command-y"));
    EXPECT_FALSE(SlashCommandTextParser::mayBeLocalCommand("<command"));
}

TEST(SlashCommandTextParserTest, OutputMustBeTheWholeText) {
    auto out =
        SlashCommandTextParser::output("\n <local-command-stdout>\n  done \n</local-command-stdout>\n\n");
    ASSERT_TRUE(out);
    // The two flags tell whether the text came from the stderr element and whether it was cut.
    EXPECT_EQ(*out, (ParsedLocalCommandOutput{"done", false, false}));
    EXPECT_EQ(SlashCommandTextParser::output("<local-command-stdout></local-command-stdout>"),
              (ParsedLocalCommandOutput{"", false, false}));
    EXPECT_EQ(
        SlashCommandTextParser::output("<local-command-stderr>\x1B[31mbad\x1B[0m</local-command-stderr>"),
        (ParsedLocalCommandOutput{"bad", true, false}));
    EXPECT_EQ(SlashCommandTextParser::output("<local-command-stdout>a</local-command-stdout> more"),
              std::nullopt);
    // The closing tag that counts is the one ending the text, so the earlier one stays in the
    // output as ordinary characters.
    EXPECT_EQ(SlashCommandTextParser::output(
                  "<local-command-stdout>a</local-command-stdout>b</local-command-stdout>"),
              (ParsedLocalCommandOutput{"a</local-command-stdout>b", false, false}));
    EXPECT_EQ(SlashCommandTextParser::output("plain"), std::nullopt);

    EXPECT_TRUE(
        SlashCommandTextParser::isCaveat(" \n<local-command-caveat>Caveat: x</local-command-caveat>\n"));
    EXPECT_FALSE(SlashCommandTextParser::isCaveat("<local-command-caveat>x</local-command-caveat> hi"));
}

TEST(SlashCommandTextParserTest, OutputIsBoundedInCharactersAfterStripping) {
    const std::string exact(8000, 'x');
    EXPECT_EQ(SlashCommandTextParser::boundOutput(exact), (ParsedLocalCommandOutput{exact, false, false}));
    // bound takes the error flag from its caller and hands it on. With 8001 characters the start
    // is kept and the last one dropped.
    EXPECT_EQ(SlashCommandTextParser::bound(exact + "y", true),
              (ParsedLocalCommandOutput{exact, true, true}));
    // Escape sequences go before counting; a wide character counts once.
    EXPECT_FALSE(SlashCommandTextParser::boundOutput("\x1B[1m" + exact + "\x1B[0m").truncated);
    // Each of these characters takes three bytes in UTF-8, so 24000 bytes still fit: the limit
    // counts characters.
    std::string wide;
    for (int i = 0; i < 8000; ++i)
        wide += "界";
    EXPECT_FALSE(SlashCommandTextParser::boundOutput(wide).truncated);
    // The emoji is a thumb plus a skin tone, two code points that make one character. As the
    // 8001st it goes as a whole, leaving exactly the 8000 before it.
    const auto cut = SlashCommandTextParser::boundOutput(wide + "👍🏽");
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.text, wide);
}

// The scans give the results of the markup's patterns, on texts made of markup pieces, white space
// and stray characters.
namespace {

namespace text = zentrova::platform::text;

// Reference for command(), written as plain pattern matches. It picks the name first, then demands
// that the text without its elements be blank, and reads the args last.
std::optional<ParsedSlashCommandText> commandByPatterns(const std::string& value) {
    static const Pattern commandName(R"(<command-name>\s*([^<]*?)\s*</command-name>)");
    static const Pattern commandArgs(R"(<command-args>([\s\S]*?)</command-args>)");
    static const Pattern messageTag(R"(<command-message>[\s\S]*?</command-message>)");
    static const Pattern nameTag(R"(<command-name>[\s\S]*?</command-name>)");
    static const Pattern argsTag(R"(<command-args>[\s\S]*?</command-args>)");
    if (value.find("<command-name>") == std::string::npos)
        return std::nullopt;
    // The name pattern excludes "<" while nameTag below accepts any content. An earlier malformed
    // element is therefore skipped here and still removed there, so it doesn't spoil the match.
    auto match = commandName.firstMatch(value);
    if (!match)
        return std::nullopt;
    // This second trim uses the text library's idea of white space, which need not be the same set
    // as the pattern's \s.
    auto name = text::trim(*match->groups[0], text::isSpaceOrNewline);
    if (name.empty())
        return std::nullopt;
    // Each removal works on what the one before it left: message, then name, then args. For
    // overlapping elements the remainder depends on this order.
    auto rest = argsTag.replaceAll(nameTag.replaceAll(messageTag.replaceAll(value, ""), ""), "");
    if (!text::trim(rest, text::isSpaceOrNewline).empty())
        return std::nullopt;
    ParsedSlashCommandText out{name.starts_with("/") ? name : "/" + name, std::nullopt};
    // Args are looked up in the full value, since rest has already lost them.
    if (auto args = commandArgs.firstMatch(value)) {
        auto trimmed = text::trim(*args->groups[0], text::isSpaceOrNewline);
        if (!trimmed.empty())
            out.args = trimmed;
    }
    return out;
}

} // namespace

TEST(SlashCommandTextParserTest, ScansAgreeWithTheMarkupPatterns) {
    // Both ends are anchored, so the lazy group has to stretch until only white space follows the
    // closing tag. That makes it agree with a scan that uses the last closing tag.
    const Pattern stdoutPattern(R"(^\s*<local-command-stdout>([\s\S]*?)</local-command-stdout>\s*$)");
    const Pattern caveat(R"(^\s*<local-command-caveat>[\s\S]*?</local-command-caveat>\s*$)");
    const std::vector<std::string> pieces = {"<command-name>",
                                             "</command-name>",
                                             "<command-args>",
                                             "</command-args>",
                                             "<command-message>",
                                             "</command-message>",
                                             "<local-command-stdout>",
                                             "</local-command-stdout>",
                                             "<local-command-caveat>",
                                             "</local-command-caveat>",
                                             " ",
                                             "\n",
                                             "\t",
                                             "\u00A0",
                                             "\u0085",
                                             "\x0B",
                                             "<",
                                             "x",
                                             "/y"};
    // The fixed seed builds the same 4000 texts on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 7);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % pieces.size()];

        EXPECT_EQ(SlashCommandTextParser::command(text), commandByPatterns(text)) << text;

        auto out = SlashCommandTextParser::output(text);
        auto match = stdoutPattern.firstMatch(text);
        EXPECT_EQ(out.has_value(), match.has_value()) << text;
        if (out && match) {
            // The pattern returns the raw inner text, so it goes through boundOutput before it can
            // equal what output() gives.
            EXPECT_EQ(out->text, SlashCommandTextParser::boundOutput(*match->groups[0]).text) << text;
        }
        EXPECT_EQ(SlashCommandTextParser::isCaveat(text), caveat.find(text)) << text;
    }
}

// No time is asserted; the sizes do the work, because a scan that retries from each space would
// make this test very slow.
TEST(SlashCommandTextParserTest, UnclosedNameFollowedByLongSpaceGivesNoCommand) {
    // The pattern this replaces backtracked cubically on such a text, which a person can type.
    const std::string hostile = "<command-name>" + std::string(40000, ' ') + "x";
    EXPECT_EQ(SlashCommandTextParser::command(hostile), std::nullopt);
    EXPECT_EQ(SlashCommandTextParser::command("<command-name>" + std::string(40000, ' ') + "<"),
              std::nullopt);
    // None of the 3000 opening tags is ever closed. Searching to the end of the text anew from
    // each of them would cost quadratic time.
    std::string repeated;
    for (int i = 0; i < 3000; ++i)
        repeated += "<command-name> <command-message>";
    EXPECT_EQ(SlashCommandTextParser::command(repeated), std::nullopt);
    EXPECT_EQ(SlashCommandTextParser::output("<local-command-stdout>" + std::string(40000, ' ')),
              std::nullopt);
}
