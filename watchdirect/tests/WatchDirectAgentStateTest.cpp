/*
 * Checks how a session's state document becomes the requests a watch shows: which entries count as
 * open, in what order they come, and how their arguments shrink to a short question or target. The
 * reading tests pass JSON straight to the static functions of WatchDirectAgentState. The
 * classifier test starts from requests built by hand, so it does not depend on the parsing. Most
 * checks are rows of a table whose name or tool is printed on failure, and no state is shared
 * between tests.
 */
#include "watchdirect/WatchDirectAgentState.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"
#include "watchdirect/WatchDirectClassifier.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::watchdirect;
using platform::Json;
using watch::WatchItemKind;
using watch::WatchRisk;

namespace {

// For documents that must be readable. A nullopt is recorded as a failure with the document's
// text, and an empty list is returned so the caller can go on. It uses EXPECT because a gtest
// ASSERT cannot be used in a function that returns a value.
std::vector<WatchDirectRequest> pendingOf(const std::string& document) {
    auto requests = WatchDirectAgentState::pendingRequests(document, "sess");
    EXPECT_TRUE(requests.has_value()) << document;
    return requests.value_or(std::vector<WatchDirectRequest>{});
}

// Fixes every field but the tool and the question, so differences between classifier results can
// come from those two alone.
WatchDirectRequest requestFor(std::string tool, std::optional<std::string> question = std::nullopt) {
    return {"r", "sess", std::move(tool), "", std::move(question), {}, WatchTime{}};
}

} // namespace

TEST(WatchDirectAgentStateTest, ReadsOpenRequestsOldestFirst) {
    // nullopt means the text did not read as a JSON object. It is kept apart from an empty list,
    // which means a readable document with nothing open.
    EXPECT_EQ(WatchDirectAgentState::pendingRequests("[]", "sess"), std::nullopt);
    EXPECT_EQ(WatchDirectAgentState::pendingRequests("not json", "sess"), std::nullopt);
    EXPECT_EQ(WatchDirectAgentState::pendingRequests("7", "sess"), std::nullopt);
    EXPECT_TRUE(pendingOf("{}").empty());
    // Members of the wrong type count as missing here: an array for the requests and a number for
    // the completed ones still give an empty list, not nullopt.
    EXPECT_TRUE(pendingOf(R"({"requests":[1],"completedRequests":7})").empty());

    // Six entries go in and four come out. "done" is dropped because its id is among the completed
    // requests, and "text" because it is not an object. Bad fields inside an object do not drop
    // the entry; they fall back to defaults.
    const auto requests = pendingOf(R"({
        "requests": {
            "late": {"tool": "Bash", "arguments": {"command": "make test\nmake install"}, "createdAt": 1700000005000},
            "early": {"tool": "Read", "arguments": {"file_path": "/repo/src/main.c"}, "createdAt": 1700000000000},
            "done": {"tool": "Bash", "createdAt": 1},
            "text": "not an object",
            "bare": {"createdAt": "yesterday", "arguments": 5},
            "huge": {"tool": "Read", "createdAt": 1e300}
        },
        "completedRequests": {"done": {}}
    })");
    ASSERT_EQ(requests.size(), 4u);
    // "bare" and "huge" read as 1970 and come first, in either order.
    std::set<std::string> first{requests[0].id, requests[1].id};
    EXPECT_EQ(first, (std::set<std::string>{"bare", "huge"}));
    // Text is no time and 1e300 is far too large for one, so both fall back to the default time
    // instead of failing or overflowing.
    for (int i : {0, 1})
        EXPECT_EQ(requests[i].createdAt, WatchTime{});
    // "huge" names a tool, so only "bare" can show the fallback name and the empty target.
    const WatchDirectRequest& bare = requests[0].id == "bare" ? requests[0] : requests[1];
    EXPECT_EQ(bare.tool, "unknown");
    EXPECT_EQ(bare.target, "");
    // createdAt is in milliseconds: 1700000000000 becomes 1,700,000,000 seconds. The path is cut
    // to its last component.
    EXPECT_EQ(requests[2], (WatchDirectRequest{"early",
                                               "sess",
                                               "Read",
                                               "main.c",
                                               std::nullopt,
                                               {},
                                               WatchTime(std::chrono::seconds(1'700'000'000))}));
    EXPECT_EQ(requests[3].id, "late");
    // Only the first line of the two-line command is kept.
    EXPECT_EQ(requests[3].target, "make test");
}

TEST(WatchDirectAgentStateTest, FirstQuestionAndItsOptions) {
    struct Case {
        const char* name;
        const char* arguments;
        // The question with its option labels, or nullopt when there is no usable question.
        std::optional<std::pair<std::string, std::vector<std::string>>> expected;
    };
    const std::string fifty(50, 'q');
    // Needs a name of its own: the table keeps only the c_str() pointer, which would dangle by the
    // time the loop reads it if the string were a temporary.
    const std::string fiftyArguments = R"({"questions":[{"question":")" + fifty + R"("}]})";
    // "Maybe later" has 11 characters, so it is dropped and not shortened. At most two labels
    // stay, and a blank one does not use up a place: from a, blank, b, c the result is a, b.
    // Unusable options leave the question standing with an empty list, while a blank question
    // gives nullopt.
    const std::vector<Case> cases{
        {"labels over 8 characters drop",
         R"({"questions":[{"question":" Ship? ","options":[{"label":"Yes"},{"label":"No"},{"label":"Maybe later"}]}]})",
         std::pair{std::string("Ship?"), std::vector<std::string>{"Yes", "No"}}},
        {"two of three short labels",
         R"({"questions":[{"question":"Pick","options":[{"label":"a"},{"label":" "},{"label":"b"},{"label":"c"}]}]})",
         std::pair{std::string("Pick"), std::vector<std::string>{"a", "b"}}},
        {"options not objects", R"({"questions":[{"question":"Pick","options":["a"]}]})",
         std::pair{std::string("Pick"), std::vector<std::string>{}}},
        {"cut to 40", fiftyArguments.c_str(), std::pair{std::string(40, 'q'), std::vector<std::string>{}}},
        {"white space only", R"({"questions":[{"question":" \n "}]})", std::nullopt},
        {"empty list", R"({"questions":[]})", std::nullopt},
        {"a question that is not an object", R"({"questions":["why"]})", std::nullopt},
        {"no questions", R"({})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WatchDirectAgentState::firstQuestion(Json::parse(c.arguments)), c.expected) << c.name;
    // Characters are user-perceived: a 41-character question of CJK text keeps 40 of them.
    std::string wide;
    for (int i = 0; i < 41; ++i)
        wide += "问";
    auto cut = WatchDirectAgentState::firstQuestion(Json{{"questions", {{{"question", wide}}}}});
    ASSERT_TRUE(cut);
    // The character takes 3 bytes in UTF-8, so 40 of them are 120 bytes. A cut at 40 bytes would
    // keep 13 characters and split the next one.
    EXPECT_EQ(cut->first.size(), 40u * 3u);
}

TEST(WatchDirectAgentStateTest, TargetAndScrub) {
    const std::string hex30(30, 'a');
    struct Case {
        const char* name;
        Json arguments;
        std::string expected;
    };
    // Blank lines before a command are skipped. A 30-character word becomes an ellipsis, but a
    // word with slashes stays whole, which is why the URL keeps its 30-letter tail. An empty path
    // or a command that is not text does not end the search: the next usable argument supplies the
    // target.
    const std::vector<Case> cases{
        {"first line of a command", {{"command", "\n\ngit push\nrm -rf /"}}, "git push"},
        {"a token-like word", {{"command", "curl -H " + hex30}}, "curl -H …"},
        {"only a long word", {{"command", "0123456789abcdef0123456789abcd"}}, "…"},
        {"a long path stays",
         {{"command", "/usr/local/bin/some-very-long-tool-name-here --x"}},
         "/usr/local/bin/some-very-long-tool-name-here --x"},
        {"spaces collapse", {{"command", "  a    b  "}}, "a b"},
        {"file path", {{"file_path", "/repo/src/main.c"}}, "main.c"},
        {"path with a trailing slash", {{"path", "/repo/src/"}}, "src"},
        {"empty path skipped", {{"file_path", ""}, {"notebook_path", "/n/book.ipynb"}}, "book.ipynb"},
        {"url scrubbed", {{"url", "https://example.com/" + hex30}}, "https://example.com/" + hex30},
        {"query only", {{"query", "find " + hex30 + " now"}}, "find … now"},
        {"command not text", {{"command", 5}, {"pattern", "*.c"}}, "*.c"},
        {"nothing", Json::object(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WatchDirectAgentState::target("Any", c.arguments), c.expected) << c.name;
    // Long words are replaced before the length is cut. Cutting to 80 first would lose the "y"
    // behind the 100 letters.
    EXPECT_EQ(WatchDirectAgentState::scrub(std::string(100, 'x') + " y"), "…"
                                                                          " y");
    // The slashes keep both words from being replaced, so the text is 51 + 1 + 51 = 103 characters
    // long and is then cut to 80.
    EXPECT_EQ(platform::text::characterCount(
                  WatchDirectAgentState::scrub(std::string(50, 'a') + "/ " + std::string(50, 'b') + "/")),
              80u);
    // 27 counted characters stay; 28 go.
    EXPECT_EQ(WatchDirectAgentState::scrub(std::string(27, 'z') + "!!"), std::string(27, 'z') + "!!");
    // Hyphens and underscores count: 14 + 2 + 12 is 28, so the word goes. Exclamation marks do
    // not, so the 29-character word above counts as 27 and stays.
    EXPECT_EQ(WatchDirectAgentState::scrub(std::string(14, 'z') + "-_" + std::string(12, 'z')), "…");
}

TEST(WatchDirectAgentStateTest, ClassifiesByNormalisedToolName) {
    using Result = WatchDirectClassifier::Result;
    struct Case {
        WatchDirectRequest request;
        Result expected;
    };
    // An unrecognised tool is rated as dangerous as a shell command, and its title shows the name
    // as received, not the normalised one. The fourth value is set only for questions and plans,
    // the fifth only for a risk above normal. A question's own text becomes the title when there
    // is one; otherwise a fixed title is used.
    const std::vector<Case> cases{
        {requestFor("Bash"),
         {"运行命令", WatchRisk::danger, WatchItemKind::approval, std::nullopt, "请确认后再允许"}},
        {requestFor("WebFetch"),
         {"访问网页", WatchRisk::caution, WatchItemKind::approval, std::nullopt, "访问网络"}},
        {requestFor("TodoWrite"),
         {"更新待办", WatchRisk::normal, WatchItemKind::approval, std::nullopt, std::nullopt}},
        {requestFor("multi_edit"),
         {"修改文件", WatchRisk::caution, WatchItemKind::approval, std::nullopt, "会改动文件"}},
        {requestFor("Write"),
         {"写入文件", WatchRisk::caution, WatchItemKind::approval, std::nullopt, "会改动文件"}},
        {requestFor("LS"),
         {"查找文件", WatchRisk::normal, WatchItemKind::approval, std::nullopt, std::nullopt}},
        {requestFor("NotebookRead"),
         {"读取文件", WatchRisk::normal, WatchItemKind::approval, std::nullopt, std::nullopt}},
        {requestFor("web_search"),
         {"搜索网络", WatchRisk::normal, WatchItemKind::approval, std::nullopt, std::nullopt}},
        {requestFor("Ask_User-Question", "Ship it?"),
         {"Ship it?", WatchRisk::normal, WatchItemKind::question, "请在 iPhone 上回答", std::nullopt}},
        {requestFor("AskUserQuestion"),
         {"向你提问", WatchRisk::normal, WatchItemKind::question, "请在 iPhone 上回答", std::nullopt}},
        {requestFor("ExitPlanMode"),
         {"提交计划", WatchRisk::normal, WatchItemKind::phoneOnly, "请在 iPhone 上查看计划", std::nullopt}},
        {requestFor("unknown"),
         {"使用工具 unknown", WatchRisk::danger, WatchItemKind::approval, std::nullopt, "请确认后再允许"}},
        {requestFor("mcp__tool2"),
         {"使用工具 mcp__tool2", WatchRisk::danger, WatchItemKind::approval, std::nullopt, "请确认后再允许"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WatchDirectClassifier::classify(c.request), c.expected) << c.request.tool;
    // Normalising lowers the case and drops underscores, hyphens and digits, so names that differ
    // only in those, such as tool1 and tool2, become the same.
    EXPECT_EQ(WatchDirectClassifier::normalisedTool("mcp__tool2"), "mcptool");
    EXPECT_EQ(WatchDirectClassifier::normalisedTool("Ask_User-Question"), "askuserquestion");
}
