#include "kit/Messages/MessageNormalizer.hpp"

#include "kit/Localization/KitResources.hpp"
#include "kit/Messages/EditDiffBuilder.hpp"
#include "kit/Messages/MessageJSONValue.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using zentrova::kit::MessageNormalizer;

TEST(MessageNormalizerTest, StripControlCharacters) {
    using namespace std::string_literals;
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"plain text, 中文 ✓", "plain text, 中文 ✓"},
        {"tab\tand\nline", "tab\tand\nline"},
        {"crlf\r\nnext\x7F\x01\x1F", "crlf\nnext"},
        {"\x00nul"s, "nul"},
        {"\x1B[1;31mred\x1B[0m plain", "red plain"},
        {"cut \x1B[1;3", "cut "},
        {"title \x1B]0;window\x07"
         "after",
         "title after"},
        // An OSC ended by the string terminator ESC "\" (links, titles) keeps what follows it.
        {"\x1B]8;;https://x.example/\x1B\\link\x1B]8;;\x1B\\ rest", "link rest"},
        {"osc \x1B]2;never ended", "osc "},
        {"\x1B(Bcharset", "Bcharset"},
        {"esc \x1B\xC3\xA9 wide", "esc  wide"},
        {"last \x1B", "last "},
        {"c1 \xC2\x9B kept", "c1 \xC2\x9B kept"},
        {"bad \xFF\x1B[m utf8", "bad \xFF utf8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageNormalizer::stripControlCharacters(c.input), c.expected) << c.input;
}

namespace {

using zentrova::kit::EditDiffBuilder;
using zentrova::kit::FileEdit;
using zentrova::kit::KitResources;
using zentrova::kit::MessageJSONValue;
using zentrova::kit::PlanEntry;
using zentrova::kit::ToolCallSummaryProjection;
using Object = MessageNormalizer::Object;
using Value = MessageNormalizer::Value;

Value json(std::string_view text) {
    return *MessageJSONValue::decodeText(text);
}

Object args(std::string_view text) {
    return *json(text).objectValue();
}

std::string fixture(std::string_view name) {
    std::ifstream in(std::string("tests/fixtures/messages/") + std::string(name), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << name;
    return buffer.str();
}

Object withString(std::string_view key, const std::string& value) {
    Object out;
    out.emplace(std::string(key), Value(value));
    return out;
}

std::string lines(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (auto piece : pieces) {
        if (!out.empty() || piece != *pieces.begin())
            out += "\n";
        out += piece;
    }
    return out;
}

} // namespace

TEST(MessageNormalizerTest, StripControlCharactersOfTerminalOutputFixture) {
    EXPECT_EQ(MessageNormalizer::stripControlCharacters(fixture("tool-output-ansi.txt")),
              "PASS src/a.test.ts\nreport ready\nprogress 100%\ntail\tend\n");
}

// ---- Tool titles --------------------------------------------------------------------------------------

TEST(MessageNormalizerTest, ToolTitlesFollowTheStepsInOrder) {
    auto tr = [](std::string_view key, std::string value) {
        return KitResources::tr(key, {std::move(value)});
    };
    const struct {
        const char* name;
        const char* args;
        std::string title;
    } cases[] = {
        {"AskUserQuestion", "{}", KitResources::tr("向你提问")},
        {"ask-user-question", "{}", KitResources::tr("向你提问")},
        {"Bash", R"({"command":"npm test"})", tr("运行 %@", "npm test")},
        {"Bash", R"({"command":5})", tr("运行 %@", KitResources::tr("命令"))},
        {"bash", R"({"command":"ls"})", tr("调用 %@", "bash")},
        {"Read", R"({"paths":["a.txt","b.txt",3]})", KitResources::tr("读取 %lld 个文件", {2})},
        {"Read", R"({"paths":["a.txt"],"file_path":"/x/y/a.txt"})", tr("读取 %@", "/x/y/a.txt")},
        {"LS", R"({"path":"/x/src/"})", tr("列出 %@", "src")},
        {"Edit", R"({"file_path":"/x/y/report.md"})", tr("修改 %@", "report.md")},
        {"Edit", R"({})", KitResources::tr("修改文件")},
        {"str_replace_based_edit_tool", R"({"path":"/x/y/report.md"})", tr("修改 %@", "report.md")},
        {"apply_patch", R"({"input":"*** Begin Patch\n*** Update File: src/a.c\n"})", tr("修改 %@", "a.c")},
        {"Grep", R"({"pattern":42,"query":"needle"})", tr("搜索 %@", "needle")},
        {"Glob", R"({"pattern":"*.c"})", tr("查找 %@", "*.c")},
        {"WebFetch", R"({"url":"http://127.0.0.1/"})", tr("打开 %@", "http://127.0.0.1/")},
        {"web_search", R"({})", tr("搜索 %@", KitResources::tr("网页"))},
        {"TodoWrite", R"({})", KitResources::tr("更新任务列表")},
        {"Agent", R"({})", KitResources::tr("启动子任务")},
        {"file", R"({})", KitResources::tr("上传文件")},
        {"mcp__zentrova__send_to_phone", R"({"path":"/Users/a/report.pdf"})",
         tr("发送到手机 %@", "report.pdf")},
        {"mcp__zentrova__send_to_phone", R"({})", tr("发送到手机 %@", KitResources::tr("文件"))},
        {"zentrova.notify_phone", R"({})", KitResources::tr("通知手机")},
        {"mcp__zentrova__unknown_tool", R"({})", tr("调用 %@", "unknown_tool")},
        {"zentrova.lookup", R"({})", tr("调用 %@", "lookup")},
        {"mcp__github__create_issue", R"({})", tr("调用 %@", "mcp__github__create_issue")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageNormalizer::toolTitle(c.name, args(c.args)), c.title) << c.name << " " << c.args;
}

TEST(MessageNormalizerTest, AgentTitlesWinUnlessGeneric) {
    const auto command = args(R"({"command":"make"})");
    const auto run = KitResources::tr("运行 %@", {"make"});
    EXPECT_EQ(MessageNormalizer::resolvedToolTitle(std::string("Which option?"), "AskUserQuestion", {}),
              KitResources::tr("向你提问"));
    EXPECT_EQ(MessageNormalizer::resolvedToolTitle(std::string("Bash call"), "Bash", command), run);
    EXPECT_EQ(MessageNormalizer::resolvedToolTitle(std::string("  Install deps  "), "Bash", command),
              "Install deps");
    EXPECT_EQ(MessageNormalizer::resolvedToolTitle(std::string(" \n"), "Bash", command), run);
    EXPECT_EQ(MessageNormalizer::resolvedToolTitle(std::nullopt, "Bash", command), run);

    EXPECT_TRUE(MessageNormalizer::isGenericCallTitle("Bash call", "Bash"));
    EXPECT_TRUE(MessageNormalizer::isGenericCallTitle("tool call", "x"));
    EXPECT_TRUE(MessageNormalizer::isGenericCallTitle("Unknown Call", "x"));
    EXPECT_FALSE(MessageNormalizer::isGenericCallTitle("Run tests", "Bash"));
    EXPECT_FALSE(MessageNormalizer::isGenericCallTitle("Bash call", "shell"));
}

TEST(MessageNormalizerTest, CanonicalNamesOwnToolsAndDisplayNames) {
    EXPECT_EQ(MessageNormalizer::canonicalEditName(" Str_Replace_Editor "), "Edit");
    EXPECT_EQ(MessageNormalizer::canonicalEditName("create file"), "Write");
    EXPECT_EQ(MessageNormalizer::canonicalEditName("Multi-Edit"), "MultiEdit");
    EXPECT_EQ(MessageNormalizer::canonicalEditName("CODEX_PATCH"), "apply_patch");
    EXPECT_EQ(MessageNormalizer::canonicalEditName("codex diff"), "CodexDiff");
    EXPECT_EQ(MessageNormalizer::canonicalEditName("notebook-edit"), "NotebookEdit");
    EXPECT_EQ(MessageNormalizer::canonicalEditName("editor"), std::nullopt);

    EXPECT_EQ(MessageNormalizer::ownMCPTool("mcp__zentrova__notify_phone"), "notify_phone");
    EXPECT_EQ(MessageNormalizer::ownMCPTool("zentrova.notify_phone"), "notify_phone");
    EXPECT_EQ(MessageNormalizer::ownMCPTool("notify_phone"), "notify_phone");
    EXPECT_EQ(MessageNormalizer::ownMCPTool("xnotify_phone"), std::nullopt);
    EXPECT_TRUE(MessageNormalizer::isSendToPhoneTool("other__send_to_phone"));
    EXPECT_FALSE(MessageNormalizer::isSendToPhoneTool("send_to_phones"));
    EXPECT_TRUE(MessageNormalizer::isQuestionTool("ask_user_question"));

    EXPECT_EQ(MessageNormalizer::displayName("a/b/"), "b");
    EXPECT_EQ(MessageNormalizer::displayName("/"), "/");
    EXPECT_EQ(MessageNormalizer::displayName("   "), "");
    EXPECT_EQ(MessageNormalizer::displayName(" /x/y.c "), "y.c");
}

// ---- Summaries, paths and plans -----------------------------------------------------------------------

TEST(MessageNormalizerTest, SummaryObjectsAreDecodedWithinTheirBounds) {
    auto projection = [](std::string_view text) {
        const auto value = json(text);
        return MessageNormalizer::toolCallSummaryProjection(&value);
    };
    auto command = projection(R"({"kind":"command","command":"ls"})");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->command, "ls");
    EXPECT_TRUE(command->files.empty());
    EXPECT_FALSE(command->isError);
    EXPECT_EQ(projection(R"({"kind":"bash","command":"ls"})"), std::nullopt);
    EXPECT_EQ(projection(R"({"command":"ls"})"), std::nullopt);
    EXPECT_EQ(projection(R"([1])"), std::nullopt);
    EXPECT_EQ(MessageNormalizer::toolCallSummaryProjection(nullptr), std::nullopt);

    const std::string title201(201, 't');
    const std::string command400(400, 'c');
    Object bounded = withString("kind", "other");
    bounded.emplace("title", Value(title201));
    bounded.emplace("command", Value(command400));
    const Value boundedValue(bounded);
    auto cut = MessageNormalizer::toolCallSummaryProjection(&boundedValue);
    EXPECT_EQ(cut->title, std::nullopt);
    EXPECT_EQ(cut->command, command400);

    std::string files = R"({"kind":"edit","files":[)";
    for (int i = 0; i < 25; ++i)
        files += (i ? "," : "") + std::string("\"f") + std::to_string(i) + "\"";
    files += "]}";
    EXPECT_EQ(projection(files)->files.size(), 20u);
    EXPECT_EQ(projection(R"({"kind":"edit","files":[""," ","a.c",4]})")->files,
              std::vector<std::string>{"a.c"});

    const struct {
        const char* text;
        std::optional<std::int64_t> additions, exitCode;
    } counts[] = {
        {R"({"kind":"edit","additions":-3,"exitCode":-1})", std::nullopt, -1},
        {R"({"kind":"edit","additions":100000001,"exitCode":1000001})", std::nullopt, std::nullopt},
        {R"({"kind":"edit","additions":12.9,"exitCode":"2"})", 12, std::nullopt},
        {R"({"kind":"edit","additions":1e300,"exitCode":-1e300})", std::nullopt, std::nullopt},
    };
    for (const auto& c : counts) {
        auto p = projection(c.text);
        EXPECT_EQ(p->additions, c.additions) << c.text;
        EXPECT_EQ(p->exitCode, c.exitCode) << c.text;
    }

    EXPECT_EQ(MessageNormalizer::summaryArgHint(projection(R"({"kind":"edit","path":"p"})")), std::nullopt);
    EXPECT_EQ(MessageNormalizer::summaryArgHint(projection(R"({"kind":"edit","files":["a","b"]})")), "a");
    EXPECT_EQ(MessageNormalizer::summaryArgHint(projection(R"({"kind":"web","url":"u"})")), "u");
    EXPECT_EQ(MessageNormalizer::summaryArgHint(projection(R"({"kind":"read","path":"p","command":"c"})")),
              "p");
    EXPECT_EQ(MessageNormalizer::summaryArgHint(std::nullopt), std::nullopt);
}

TEST(MessageNormalizerTest, ArgumentHintsAndShortTexts) {
    EXPECT_EQ(MessageNormalizer::argumentSummary("Bash", args(R"({"command":""})")), "command");
    EXPECT_EQ(MessageNormalizer::argumentSummary("Bash", args(R"({"command":"   ","description":"build"})")),
              "build");
    EXPECT_EQ(MessageNormalizer::argumentSummary("Bash", args(R"({})")), "Bash");
    EXPECT_EQ(MessageNormalizer::argumentSummary("Bash", args(R"({"paths":null})")), "paths");
    // Past the known keys the arguments are taken in ascending key order.
    EXPECT_EQ(MessageNormalizer::argumentSummary("X", args(R"({"zeta":"last","alpha":"","beta":"first"})")),
              "first");

    auto shortText = [](std::string_view text) {
        const auto value = json(text);
        return MessageNormalizer::summaryText(&value, "fb");
    };
    EXPECT_EQ(shortText("true"), "true");
    EXPECT_EQ(shortText("12"), "12");
    EXPECT_EQ(shortText("0.5"), "0.5");
    EXPECT_EQ(shortText("\"a\\nb\""), "a b");
    EXPECT_EQ(shortText("\"\""), "fb");
    EXPECT_EQ(shortText(R"(["a","b","c"])"), KitResources::tr("%lld 个文件", {3}));
    EXPECT_EQ(shortText(R"(["","x"])"), "x");
    EXPECT_EQ(shortText(R"([1,""])"), "fb");
    EXPECT_EQ(shortText(R"({"path":"p"})"), "p");
    EXPECT_EQ(shortText(R"({})"), "fb");
    EXPECT_EQ(shortText("null"), "fb");
    EXPECT_EQ(MessageNormalizer::summaryText(nullptr, "fb"), "fb");
    const std::string hundred(100, 'x');
    const Value long100(hundred);
    EXPECT_EQ(MessageNormalizer::summaryText(&long100, ""), std::string(96, 'x') + "...");
}

TEST(MessageNormalizerTest, PathsFromArgumentsAndPatchTexts) {
    EXPECT_EQ(
        MessageNormalizer::firstPath(args(R"({"patch":"*** Begin Patch\n*** Update File: src/a.c\n"})")),
        "src/a.c");
    EXPECT_EQ(MessageNormalizer::firstPath(args(R"({"diff":"--- a/x\n+++ b/x\n"})")), "x");
    EXPECT_EQ(MessageNormalizer::firstPath(args(R"({"diff":"+++ /dev/null"})")), std::nullopt);
    EXPECT_EQ(MessageNormalizer::firstPath(args(R"({"path":"","file":"f","changes":{"b":1,"a":2}})")), "f");
    EXPECT_EQ(MessageNormalizer::firstPath(args(R"({"changes":{},"fileChanges":{"b":1,"a":2}})")), "a");
    EXPECT_EQ(MessageNormalizer::firstPath(args(R"({"input":{"file_path":"in"}})")), "in");
    EXPECT_EQ(MessageNormalizer::firstPath(args(R"({"input":{"patch":"+++ b/q"}})")), "q");
    EXPECT_EQ(MessageNormalizer::firstPath(args(R"({"file_path":3})")), std::nullopt);
    EXPECT_EQ(MessageNormalizer::pathList(args(R"({"paths":["a","",1]})")),
              (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(MessageNormalizer::pathList(args(R"({"paths":"a"})")), std::nullopt);
}

TEST(MessageNormalizerTest, CrLfPatchesNameTheirFirstFile) {
    EXPECT_EQ(MessageNormalizer::patchFirstPath(fixture("apply-patch-crlf.txt")), "src/app.c");
    EXPECT_EQ(MessageNormalizer::patchFirstPath("--- a/x\r\n+++ b/x\r\n"), "x");
    EXPECT_EQ(MessageNormalizer::patchFirstPath("+++ /dev/null\r\n"), std::nullopt);
}

TEST(MessageNormalizerTest, PlanEntriesAndPlanTools) {
    const auto list =
        json(R"(["step one", "", {"content":"  "}, {"content":"b","status":"In-Progress","priority":2.7},
                              {"step":"s","state":"done","stepId":""}, {"title":"t","status":"weird","priority":"1"},
                              {"text":"q","priority":1e300}, 5, null, ["x"]])");
    const auto entries = MessageNormalizer::planEntries(*list.arrayValue());
    const std::vector<PlanEntry> expected = {
        {"entry-0", "step one", PlanEntry::Status::pending, std::nullopt},
        {"entry-3", "b", PlanEntry::Status::inProgress, 2},
        {"", "s", PlanEntry::Status::completed, std::nullopt},
        {"entry-5", "t", PlanEntry::Status::unknown, std::nullopt},
        {"entry-6", "q", PlanEntry::Status::pending, std::nullopt},
    };
    EXPECT_EQ(entries, expected);

    EXPECT_EQ(MessageNormalizer::planItem(std::string("TodoWrite"), args(R"({"todos":[]})")), std::nullopt);
    EXPECT_EQ(MessageNormalizer::planItem(std::string("TodoWrite"), args(R"({})")), std::nullopt);
    EXPECT_EQ(
        MessageNormalizer::planItem(std::string("todo_write"), args(R"({"entries":["a"]})"))->first.size(),
        1u);
    auto update = MessageNormalizer::planItem(
        std::string("update_plan"),
        args(R"({"plan":[{"step":"x","status":"completed"}],"explanation":"why"})"));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->first,
              (std::vector<PlanEntry>{{"entry-0", "x", PlanEntry::Status::completed, std::nullopt}}));
    EXPECT_EQ(update->second, "why");
    auto lines = MessageNormalizer::planItem(std::string("ExitPlanMode"),
                                             args(R"({"plan":"1. read\r\n\r\n 2. write "})"));
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->first,
              (std::vector<PlanEntry>{{"line-0", "1. read", PlanEntry::Status::pending, std::nullopt},
                                      {"line-1", "2. write", PlanEntry::Status::pending, std::nullopt}}));
    EXPECT_EQ(lines->second, std::nullopt);
    EXPECT_EQ(MessageNormalizer::planItem(std::string("plan"), args(R"({"plan":"  "})")), std::nullopt);
    EXPECT_EQ(MessageNormalizer::planItem(std::string("plan"), args(R"({})")), std::nullopt);
    EXPECT_EQ(MessageNormalizer::planItem(std::nullopt, args(R"({"todos":["a"]})")), std::nullopt);
}

// ---- Edits --------------------------------------------------------------------------------------------

TEST(MessageNormalizerTest, LineDifferRendersPrefixSuffixAndBlocks) {
    EXPECT_EQ(EditDiffBuilder::diff("a\nb\nc", "a\nx\nc"), lines({" a", "-b", "+x", " c"}));
    EXPECT_EQ(EditDiffBuilder::diff("", "x"), "+x");
    EXPECT_EQ(EditDiffBuilder::diff("a\n", "b\n"), lines({"-a", "+b", " "}));
    EXPECT_EQ(EditDiffBuilder::diff("a\r\nb\r\n", "a\r\nc\r\n"), lines({" a", "-b", "+c", " "}));
    EXPECT_EQ(EditDiffBuilder::diff(std::vector<EditDiffBuilder::EditPair>{}), "");
    EXPECT_EQ(EditDiffBuilder::diff(std::vector<EditDiffBuilder::EditPair>{{"a", "b"}, {"", "c"}}),
              lines({"-a", "+b", "+c"}));
    EXPECT_EQ(EditDiffBuilder::fullNewFile("x\n\n\n"), "+x");
    EXPECT_EQ(EditDiffBuilder::fullNewFile("\n\n"), "");
    EXPECT_EQ(EditDiffBuilder::fullNewFile("a\n\nb"), lines({"+a", "+", "+b"}));
    EXPECT_EQ(MessageNormalizer::addedLines(lines({"+a", "+++ b", "++x", "-c"})), 2);
    EXPECT_EQ(MessageNormalizer::removedLines(lines({"+a", "--- b", "-c"})), 1);
    EXPECT_EQ(MessageNormalizer::addedLines(std::nullopt), 0);
}

TEST(MessageNormalizerTest, ApplyPatchEnvelopes) {
    const std::vector<FileEdit> expected = {
        {"src/app.c", 2, 1, lines({"-    return 1;", "+    return 0;", "+    /* done */"})},
        {"docs/notes.md", 1, 0, lines({"+# Notes", "+++ counted as added? no: three plus signs"})},
        {"old.txt", 0, 0, ""},
    };
    EXPECT_EQ(MessageNormalizer::applyPatchEdits(fixture("apply-patch.txt")), expected);
    // Written with CR LF, the same patch gives the same edits.
    EXPECT_EQ(MessageNormalizer::applyPatchEdits(fixture("apply-patch-crlf.txt")), expected);

    EXPECT_EQ(MessageNormalizer::applyPatchEdits(
                  lines({"*** Add File: a.txt", "+one", "+two", "*** Delete File: b.txt", "*** End Patch"})),
              (std::vector<FileEdit>{{"a.txt", 2, 0, lines({"+one", "+two"})}, {"b.txt", 0, 0, ""}}));
    EXPECT_EQ(MessageNormalizer::applyPatchEdits(
                  lines({"*** Update File:   ", "+lost", "*** Add File: k", "+kept"})),
              (std::vector<FileEdit>{{"k", 1, 0, "+kept"}}));
    EXPECT_TRUE(MessageNormalizer::applyPatchEdits("diff --git a b").empty());
}

TEST(MessageNormalizerTest, UnifiedDiffs) {
    const std::vector<FileEdit> expected = {
        {"src/a.c", 1, 1, lines({"-int b;", "+int c;"})},
        {"new.txt", 2, 0, lines({"+one", "+two"})},
    };
    EXPECT_EQ(MessageNormalizer::unifiedDiffEdits(fixture("git-unified.diff")), expected);
    EXPECT_EQ(MessageNormalizer::unifiedDiffEdits(fixture("git-unified-crlf.diff")), expected);

    const std::string onlyDevNull = lines({"--- a/x", "+++ /dev/null", "-gone"});
    EXPECT_EQ(MessageNormalizer::unifiedDiffEdits(onlyDevNull),
              (std::vector<FileEdit>{{"diff", 0, 1, onlyDevNull}}));
    EXPECT_EQ(MessageNormalizer::unifiedDiffEdits(lines({"+++ b/a", "+1", "+++ b/b", "-2", "+++ b/a", "+3"})),
              (std::vector<FileEdit>{{"a", 2, 0, lines({"+1", "+3"})}, {"b", 0, 1, "-2"}}));
}

TEST(MessageNormalizerTest, EditsOfEveryArgumentShape) {
    auto edits = [](std::string_view name, std::string_view text) {
        return MessageNormalizer::resolvedFileEdits(name, args(text), std::nullopt);
    };
    EXPECT_EQ(edits("Edit", R"({"file_path":"f","old_string":"","new_string":"a\nb"})"),
              (std::vector<FileEdit>{{"f", 2, 0, lines({"+a", "+b"})}}));
    EXPECT_EQ(edits("Edit", R"({"file_path":"f","old_string":"a\nb\nc","new_string":"a\nx\nc"})"),
              (std::vector<FileEdit>{{"f", 1, 1, lines({" a", "-b", "+x", " c"})}}));
    EXPECT_EQ(edits("Write", R"({"content":"x\n\n\n"})"), (std::vector<FileEdit>{{"new-file", 1, 0, "+x"}}));
    EXPECT_EQ(edits("create_file", R"({"content":"++x"})"),
              (std::vector<FileEdit>{{"new-file", 0, 0, "+++x"}}));
    EXPECT_EQ(edits("MultiEdit", R"({"edits":[]})"), (std::vector<FileEdit>{{"multiple-files", 0, 0, ""}}));
    EXPECT_EQ(edits("MultiEdit",
                    R"({"file_path":"m","edits":[{"old_string":"a","new_string":"b"},{"old_string":"c"},
                                  {},{"old_string":"d","new_string":"e"}]})"),
              (std::vector<FileEdit>{{"m", 2, 2, lines({"-a", "+b", "-d", "+e"})}}));
    EXPECT_EQ(edits("MultiEdit", R"({})"), std::vector<FileEdit>{});
    EXPECT_EQ(edits("NotebookEdit", R"({"notebook_path":"","new_source":"print(1)\n"})"),
              (std::vector<FileEdit>{{"", 1, 0, "+print(1)"}}));
    EXPECT_EQ(edits("NotebookEdit", R"({"new_source":"x"})"),
              (std::vector<FileEdit>{{"notebook", 1, 0, "+x"}}));
    EXPECT_EQ(edits("apply_patch", R"({"changes":{"b.txt":{"diff":"+x\n-y"},"a.txt":{"kind":"add"}}})"),
              (std::vector<FileEdit>{{"a.txt", 0, 0, std::nullopt}, {"b.txt", 1, 1, "+x\n-y"}}));
    // A patch marker without a file header: one edit at the named path with the whole text.
    EXPECT_EQ(edits("apply_patch", R"({"path":"p","patch":"*** Begin Patch\n+x\n*** End Patch"})"),
              (std::vector<FileEdit>{{"p", 1, 0, "*** Begin Patch\n+x\n*** End Patch"}}));
    EXPECT_EQ(edits("apply_patch", R"({"patch":"*** Begin Patch\n+x"})"),
              (std::vector<FileEdit>{{"diff", 1, 0, "*** Begin Patch\n+x"}}));
    EXPECT_EQ(edits("CodexDiff", R"({"unified_diff":"+++ b/src/a.c\n+x"})"),
              (std::vector<FileEdit>{{"src/a.c", 1, 0, "+x"}}));

    // Aliases and the shape fallback for a tool with no canonical name.
    EXPECT_EQ(edits("custom", R"({"newText":"x","path":"p"})"), (std::vector<FileEdit>{{"p", 1, 0, "+x"}}));
    EXPECT_EQ(edits("custom", R"({"newText":"x"})"), std::vector<FileEdit>{});
    EXPECT_EQ(edits("custom", R"({"path":"p","mode":"r"})"), std::vector<FileEdit>{});
    const auto normalized = MessageNormalizer::normalizedEditArgs(args(R"({"newText":"x","new_string":5})"));
    EXPECT_EQ(normalized.at("new_string"), Value(std::int64_t{5}));
    EXPECT_EQ(normalized.at("content"), Value("x"));

    // Summary fallback.
    ToolCallSummaryProjection summary;
    summary.kind = ToolCallSummaryProjection::Kind::edit;
    summary.files = {"s.c"};
    summary.additions = 3;
    EXPECT_EQ(MessageNormalizer::resolvedFileEdits("custom", {}, summary),
              (std::vector<FileEdit>{{"s.c", 3, 0, std::nullopt}}));
    summary.files = {"a", "b"};
    EXPECT_EQ(MessageNormalizer::resolvedFileEdits("custom", {}, summary),
              (std::vector<FileEdit>{{"a", 0, 0, std::nullopt}, {"b", 0, 0, std::nullopt}}));
    summary.kind = ToolCallSummaryProjection::Kind::command;
    EXPECT_TRUE(MessageNormalizer::resolvedFileEdits("custom", {}, summary).empty());
}

TEST(MessageNormalizerTest, CrLfPatchInArgumentsYieldsItsEditsAndPath) {
    const auto arguments = withString("input", fixture("apply-patch-crlf.txt"));
    const auto edits = MessageNormalizer::resolvedFileEdits("apply_patch", arguments, std::nullopt);
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].path, "src/app.c");
    EXPECT_EQ(edits[0].diff, lines({"-    return 1;", "+    return 0;", "+    /* done */"}));
    EXPECT_EQ(MessageNormalizer::toolTitle("apply_patch", arguments), KitResources::tr("修改 %@", {"app.c"}));
}

// ---- Tool results -------------------------------------------------------------------------------------

TEST(MessageNormalizerTest, ResultsOfEveryShape) {
    using Decoded = MessageNormalizer::DecodedToolResult;
    auto decode = [](std::string_view text, bool flag = false) {
        const auto value = json(text);
        return MessageNormalizer::decodeToolResult(&value, flag);
    };
    const struct {
        const char* json;
        bool flag;
        Decoded expected;
    } cases[] = {
        {R"("\u001b[31mred\u001b[0m")", false, {"red", false, false, std::nullopt, std::nullopt}},
        {R"("a\r\n\tb")", true, {"a\n\tb", true, false, std::nullopt, std::nullopt}},
        {"true", false, {"true", false, false, std::nullopt, std::nullopt}},
        {"-4", true, {"-4", true, false, std::nullopt, std::nullopt}},
        // A whole number reads as an integer however it is written.
        {"1.0", false, {"1", false, false, std::nullopt, std::nullopt}},
        {"2.5", false, {"2.5", false, false, std::nullopt, std::nullopt}},
        {"null", true, {std::nullopt, true, false, std::nullopt, std::nullopt}},
        {R"([{"type":"text","text":"a"},"b",{"text":""},3])",
         false,
         {"a\nb", false, false, std::nullopt, std::nullopt}},
        {R"([])", false, {std::nullopt, false, false, std::nullopt, "[]"}},
        {R"([1,{"x":2}])", true, {std::nullopt, true, false, std::nullopt, R"([1,{"x":2}])"}},
        {R"({"error":{"message":"boom"},"output":"x"})",
         false,
         {"boom", true, false, std::nullopt, std::nullopt}},
        {R"({"error":{"message":""},"output":"x"})",
         false,
         {std::nullopt, true, false, std::nullopt, R"({"error":{"message":""},"output":"x"})"}},
        {R"({"isError":true,"status":"failed","output":"x"})",
         false,
         {"failed", true, false, std::nullopt, std::nullopt}},
        {R"({"is_error":true,"status":"success","output":"x"})",
         false,
         {"x", true, false, std::nullopt, std::nullopt}},
        {R"({"status":"timeout","output":"x"})", false, {"x", true, false, std::nullopt, std::nullopt}},
        {R"({"status":"Failed","output":"x"})", false, {"x", false, false, std::nullopt, std::nullopt}},
        {R"({"exit_code":2,"stdout":"out"})", false, {"out", true, false, 2, std::nullopt}},
        {R"({"exit_code":0})", false, {std::nullopt, false, false, 0, std::nullopt}},
        {R"({"exit_code":"1","exitCode":1e300,"code":3.7,"text":"t"})",
         false,
         {"t", true, false, 3, std::nullopt}},
        {R"({"foo":1})", false, {std::nullopt, false, false, std::nullopt, R"({"foo":1})"}},
        {R"({"output":"","content":[{"text":"c"}],"truncated":true})",
         false,
         {"c", false, true, std::nullopt, std::nullopt}},
        {R"({"text":5,"message":[{"text":"m"}]})", false, {"m", false, false, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.json, c.flag), c.expected) << c.json;
    const Value one(1.0);
    EXPECT_EQ(MessageNormalizer::decodeToolResult(&one, false).text, "1.0");
    EXPECT_EQ(MessageNormalizer::decodeToolResult(nullptr, true),
              (Decoded{std::nullopt, true, false, std::nullopt, std::nullopt}));
}

TEST(MessageNormalizerTest, EmptyResultKeepsTheCallersErrorFlag) {
    // An empty or control-only result used to report success for a call the caller knew had failed.
    for (const char* text : {R"("")", R"("\u0007\r\u001b[0m")"}) {
        const auto value = json(text);
        EXPECT_EQ(
            MessageNormalizer::decodeToolResult(&value, true),
            (MessageNormalizer::DecodedToolResult{std::nullopt, true, false, std::nullopt, std::nullopt}))
            << text;
        EXPECT_FALSE(MessageNormalizer::decodeToolResult(&value, false).isError) << text;
    }
}

TEST(MessageNormalizerTest, FoldingKeepsHeadAndTail) {
    auto numbered = [](int count) {
        std::string out;
        for (int i = 1; i <= count; ++i)
            out += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
        return out;
    };
    EXPECT_EQ(MessageNormalizer::foldToolOutput(numbered(42), 20, 20, 4000), numbered(42));
    std::string folded;
    for (int i = 1; i <= 20; ++i)
        folded += "line " + std::to_string(i) + "\n";
    folded += KitResources::tr("…（省略 %lld 行）…", {3});
    for (int i = 24; i <= 43; ++i)
        folded += "\nline " + std::to_string(i);
    EXPECT_EQ(MessageNormalizer::foldToolOutput(numbered(43), 20, 20, 4000), folded);
    EXPECT_EQ(MessageNormalizer::foldToolOutput("a\nb\nc\nd\ne", 1, 1, 100),
              "a\n" + KitResources::tr("…（省略 %lld 行）…", {3}) + "\ne");
    EXPECT_EQ(MessageNormalizer::foldToolOutput("a\nb\nc\nd\ne", 0, 0, 100),
              KitResources::tr("…（省略 %lld 行）…", {5}));
    EXPECT_EQ(MessageNormalizer::foldToolOutput("\x1B[1mabcdef", 20, 20, 3), "abc…");
    EXPECT_EQ(MessageNormalizer::foldToolOutput("界界界", 20, 20, 3), "界界界");
}

TEST(MessageNormalizerTest, PreviewsJoinTextExitCodeAndTruncation) {
    using Decoded = MessageNormalizer::DecodedToolResult;
    const auto exitLine = [](std::int64_t code) { return KitResources::tr("退出码 %lld", {code}); };
    EXPECT_EQ(MessageNormalizer::resultPreviewText(Decoded{"out", true, false, 2, std::nullopt}),
              "out\n" + exitLine(2));
    EXPECT_EQ(MessageNormalizer::resultPreviewText(Decoded{std::nullopt, false, false, 0, std::nullopt}),
              exitLine(0));
    EXPECT_EQ(MessageNormalizer::resultPreviewText(Decoded{"x", false, true, std::nullopt, std::nullopt}),
              "x\n" + KitResources::tr("输出已截断"));
    EXPECT_EQ(
        MessageNormalizer::resultPreviewText(Decoded{std::nullopt, false, true, std::nullopt, std::nullopt}),
        std::nullopt);
    EXPECT_EQ(MessageNormalizer::resultPreviewText(Decoded{std::nullopt, false, false, std::nullopt, "{}"}),
              KitResources::tr("结构化结果"));
    EXPECT_EQ(MessageNormalizer::resultPreviewText(Decoded{"  \n", false, false, std::nullopt, std::nullopt}),
              std::nullopt);
    const std::string wide(5000, 'w');
    EXPECT_EQ(MessageNormalizer::resultPreviewText(Decoded{wide, false, false, std::nullopt, std::nullopt}),
              std::string(4000, 'w') + "…");
}
