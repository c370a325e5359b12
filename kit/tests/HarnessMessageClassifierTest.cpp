/*
 * Sorts the texts of a session into three outcomes: written by a person, hidden, or shown as a
 * titled row. The tests go from texts recognised by how they begin to those where origin and the
 * meta flag decide, and end with the helpers that pick a first line or the inside of a tag.
 * Expected titles are built through the same resources as the real ones, so the checks do not
 * depend on the language in use.
 */
#include "kit/Messages/HarnessMessageClassifier.hpp"

#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;

namespace {

// The status is a resource key and is translated here, while the summary goes in as it stands; a
// translated fallback summary must therefore be passed ready made.
std::string taskTitle(std::string_view summary, std::string_view status) {
    return KitResources::tr("后台任务 · %@ · %@", {std::string(summary), KitResources::tr(status)});
}

std::string agentTitle(std::string_view line) {
    return KitResources::tr("子任务回报 · %@", {std::string(line)});
}

} // namespace

TEST(HarnessMessageClassifierTest, TaskNotificationsBecomeRows) {
    // The summary starts with a line break, so its first line with text is " Build app", which is
    // trimmed; "and more" is dropped. Blanks before the opening tag do not prevent the match.
    const std::string text = "  <task-notification><summary>\n Build app\nand more</summary>"
                             "<status>completed</status></task-notification>";
    auto result = HarnessMessageClassifier::classify(text);
    ASSERT_NE(result.asRow(), nullptr);
    EXPECT_EQ(result.asRow()->kind, HarnessMessageKind::taskNotification);
    EXPECT_EQ(result.asRow()->title, taskTitle("Build app", "完成"));
    // The row keeps the original text whole, including the leading blanks.
    EXPECT_EQ(result.asRow()->rawText, text);

    // The closing tag may be missing. Status ignores case, so "FAILED" counts as stopped, but it
    // is not trimmed: " completed " falls to the general wording, as does the unlisted "done". A
    // missing or blank summary gets the untitled name.
    const struct {
        const char* text;
        std::string title;
    } cases[] = {
        {"<task-notification><status>done</status>", taskTitle(KitResources::tr("未命名任务"), "有新进展")},
        {"<task-notification><summary>s</summary><status>FAILED</status>", taskTitle("s", "已停止")},
        {"<task-notification><summary>s</summary><status>stopped</status>", taskTitle("s", "已停止")},
        {"<task-notification><summary>s</summary><status> completed </status>", taskTitle("s", "有新进展")},
        {"<task-notification><summary>   </summary>", taskTitle(KitResources::tr("未命名任务"), "有新进展")},
    };
    for (const auto& c : cases) {
        auto row = HarnessMessageClassifier::classify(c.text);
        ASSERT_NE(row.asRow(), nullptr) << c.text;
        EXPECT_EQ(row.asRow()->title, c.title) << c.text;
    }
}

TEST(HarnessMessageClassifierTest, AgentMessagesBecomeRowsWithTheirFirstLine) {
    auto row =
        HarnessMessageClassifier::classify("<agent-message from=\"x\">\n  Done.\nDetails</agent-message>");
    ASSERT_NE(row.asRow(), nullptr);
    EXPECT_EQ(row.asRow()->kind, HarnessMessageKind::agentMessage);
    EXPECT_EQ(row.asRow()->title, agentTitle("Done."));

    // Without a ">" after the opener the first line comes from the whole text.
    EXPECT_EQ(HarnessMessageClassifier::classify("<cross-session-message from x\nrest").asRow()->title,
              agentTitle("<cross-session-message from x"));
    EXPECT_EQ(HarnessMessageClassifier::classify("<agent-message></agent-message>").asRow()->title,
              agentTitle(KitResources::tr("无内容")));
    // The body runs from the ">" of the opener to the nearest closing tag of either kind, so it
    // ends before "c" although the matching closing tag comes later.
    EXPECT_EQ(
        HarnessMessageClassifier::agentBody("a <agent-message x>b</cross-session-message>c</agent-message>"),
        "b");
}

TEST(HarnessMessageClassifierTest, RemindersAndHookLinesAreHidden) {
    // A hook line is one name, the word hook, then error or success. Repeated spaces are accepted,
    // but a line break between the words, a lower-case "stop" or a name with a colon is not.
    const struct {
        const char* text;
        bool hidden;
    } cases[] = {
        {"  \n<system-reminder>x</system-reminder>", true},
        {"Stop hook error: the reason", true},
        {"Stop hook error", true},
        {"SessionStart  hook  success", true},
        {"PreToolUse:Bash hook error: reason", false},
        {"Stop hook crashed: x", false},
        {"Stop hook\nerror: x", false},
        {"stop hook error", false},
    };
    for (const auto& c : cases) {
        auto result = HarnessMessageClassifier::classify(c.text);
        EXPECT_EQ(result.isHidden(), c.hidden) << c.text;
        // None of these may become a row: what is not hidden must count as written by a person.
        EXPECT_EQ(result.isHuman(), !c.hidden) << c.text;
    }
}

TEST(HarnessMessageClassifierTest, OriginAndMetaDecideMachineMadeTexts) {
    // With the flag set, plain text is hidden even without an origin. An origin is trimmed but
    // compared with case, so "  human \n" is a person and "Human" is not.
    EXPECT_TRUE(HarnessMessageClassifier::classify("plain", std::nullopt, true).isHidden());
    EXPECT_TRUE(HarnessMessageClassifier::classify("plain", std::string("human"), false).isHuman());
    EXPECT_TRUE(HarnessMessageClassifier::classify("plain", std::string("  human \n"), false).isHuman());
    EXPECT_TRUE(HarnessMessageClassifier::classify("plain", std::string("Human"), false).isHidden());
    EXPECT_TRUE(HarnessMessageClassifier::classify("plain").isHuman());

    // A tag in the middle of a text counts only once origin or flag marks it as machine made.
    // Without them the same text is human, so a person can quote such a tag.
    const std::string middle = "note: <agent-message>report</agent-message>";
    auto machine = HarnessMessageClassifier::classify(middle, std::string("task"), false);
    ASSERT_NE(machine.asRow(), nullptr);
    EXPECT_EQ(machine.asRow()->title, agentTitle("report"));
    EXPECT_TRUE(HarnessMessageClassifier::classify(middle).isHuman());
    auto task = HarnessMessageClassifier::classify("x <task-notification>", std::nullopt, true);
    ASSERT_NE(task.asRow(), nullptr);
    EXPECT_EQ(task.asRow()->kind, HarnessMessageKind::taskNotification);
}

TEST(HarnessMessageClassifierTest, FirstLineSkipsBlankLinesOfEveryBreak) {
    EXPECT_EQ(HarnessMessageClassifier::firstLine(std::nullopt), std::nullopt);
    // CRLF, U+2028 and U+0085 all end a line, and U+3000 is trimmed like a space. The first two
    // lines are blank, the third yields "x y", and "z" lies after the next break.
    EXPECT_EQ(HarnessMessageClassifier::firstLine(std::string(" \t\r\n\u2028\u3000 x y \u0085z")), "x y");
    EXPECT_EQ(HarnessMessageClassifier::firstLine(std::string(" \n\t")), std::nullopt);
    EXPECT_EQ(HarnessMessageClassifier::innerText("s", "<s>a</s><s>b</s>"), "a");
    // The closing tag must come after the opening one; in the wrong order there is no inner text.
    EXPECT_EQ(HarnessMessageClassifier::innerText("s", "</s><s>a"), std::nullopt);
}
