/*
 * Compares exported sessions with the exact Markdown expected, down to blank lines and the final
 * newline, and checks the byte-size texts, the suggested file names and the writing of the file.
 * Small builders make a header or a chat item with few fields set. The items then go through one
 * call with the language fixed to Chinese, and most tests cut the header off so that just the
 * item's own text is compared. One test compares a whole document with a stored fixture, so a
 * change of wording or layout has to be made there as well. The last test works in a temporary
 * directory and changes TMPDIR for the process, which it must put back.
 */
#include "kit/Messages/SessionMarkdownExporter.hpp"

#include "kit/Messages/ByteCountText.hpp"
#include "platform/Files.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace zentrova::kit;
using zentrova::domain::ZVLanguage;
using zentrova::testing::TempDir;

namespace {

constexpr auto zh = ZVLanguage::zhHans;

// Reads in binary mode so that the bytes, line ends included, are compared as stored. A fixture
// that cannot be opened gives an empty string, so the failure appears at the comparison and not
// here.
std::string sessionFixture(const std::string& name) {
    std::ifstream in(zentrova::testing::TestEnvironment::sourceDir() / "kit/tests/fixtures/export" / name,
                     std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Leaves the agent, computer, start time and zone at their defaults, so a test adds just the facts
// it wants to see in the header.
SessionMarkdownHeader titled(std::string title, std::optional<std::string> project = std::nullopt) {
    SessionMarkdownHeader header;
    header.title = std::move(title);
    header.project = std::move(project);
    return header;
}

std::string markdown(const SessionMarkdownHeader& header, const std::vector<ChatItem>& items,
                     std::int64_t limit = SessionMarkdownExporter::defaultMaxToolOutputLength) {
    return SessionMarkdownExporter::markdown(header, items, limit, zh);
}

// The body of a document without a header's facts: what follows "---" and its empty line.
std::string body(const std::vector<ChatItem>& items, std::int64_t limit = 2000) {
    const std::string whole = markdown(titled("t"), items, limit);
    // The 5 skips the three dashes and two newlines of the mark. The search stops at the first
    // match, so the body may hold the same mark without being cut, and the title "t" cannot match
    // by itself.
    return whole.substr(whole.find("---\n\n") + 5);
}

// The status defaults to completed, which adds no suffix to the heading, so the fence tests see
// "T" alone.
ChatItem toolResult(std::string result, ToolCallStatus status = ToolCallStatus::completed) {
    ChatItem::ToolCall call;
    call.id = "t";
    call.title = "T";
    call.status = status;
    call.resultPreview = std::move(result);
    return call;
}

// The state and the reason are set independently, since a reason may come with a state other than
// failed and still changes the status line.
ChatItem userWith(MessageSendState state, std::optional<std::string> reason = std::nullopt) {
    ChatItem::UserText message;
    message.id = "u";
    message.text = "hi";
    message.sendState = state;
    message.failureReason = std::move(reason);
    return message;
}

} // namespace

TEST(SessionMarkdownExporterTest, EveryKindMatchesTheFixture) {
    ChatItem::ToolCall call;
    call.id = "t1";
    call.callId = "c1";
    call.name = "Bash";
    call.title = "Run tests";
    call.argsSummary = "npm test";
    call.status = ToolCallStatus::error;
    call.resultPreview = "1 failing ```code```";
    call.resultRaw = "{\"hidden\":true}";
    call.fileEdits = {FileEdit{"a.c", 3, 1, "-old\n+new"}, FileEdit{"b.c", 0, 0, std::nullopt}};

    IncomingFile file;
    file.id = "f1";
    file.name = "report.pdf";
    file.size = 999;
    file.note = "for you";
    const PreviewProposal proposal{"p1", PreviewProposal::Port{3000}, "Dev server"};

    ChatItem::TerminalSnapshot snapshot;
    snapshot.id = "s1";
    snapshot.snapshot.text = "$ not written";

    ChatItem::UserText question;
    question.id = "u1";
    question.text = "Why does it fail?";
    question.sendState = MessageSendState::failed;
    question.failureReason = "timeout";

    // The order of this list is the order of the sections in the fixture. A new item kind needs an
    // entry here and its text in the fixture, or this test says nothing about it.
    const std::vector<ChatItem> items{
        question,
        ChatItem::AgentText{"g1", "Reading the log.", true},
        ChatItem::Plan{"pl",
                       {PlanEntry{"1", "Read the log", PlanEntry::Status::completed, std::nullopt},
                        PlanEntry{"2", "Fix the flag", PlanEntry::Status::inProgress, std::nullopt}},
                       "Two steps."},
        call,
        ChatItem::Attachment{"a1", "shot.png", 1500000, 640, 480, "ref"},
        ChatItem::IncomingFileItem{"f1", file},
        ChatItem::PreviewProposalItem{"p1", proposal},
        ChatItem::ApprovalRequest{"ap", "Bash", "rm -rf build", ApprovalState::denied},
        ChatItem::Event{"e1", ChatEventKind::stopped, ""},
        ChatItem::Event{"e2", ChatEventKind::service, ""},
        ChatItem::Harness{
            "h1", HarnessRow{HarnessMessageKind::taskNotification, "Background task finished", "raw"}},
        ChatItem::SlashCommand{"sc", "/review", "main", "looks good", true, true},
        snapshot,
        ChatItem::Undecryptable{"x1"},
        ChatItem::Unknown{"k1", "zentrova.unsupported-format"},
    };
    SessionMarkdownHeader header;
    header.title = "Fix the build";
    header.agentName = "Claude Code";
    header.computer = "studio";
    header.project = "app";
    // 14:07:30 UTC, written in the header's zone.
    header.startedAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(1709647650000));
    // Shanghai is eight hours ahead of UTC, so the start reads 22:07 on the same day. A writer
    // that ignored the zone would give 14:07 and fail.
    header.timeZone = "Asia/Shanghai";
    EXPECT_EQ(markdown(header, items), sessionFixture("every-kind.md"));
}

TEST(SessionMarkdownExporterTest, HeaderAndEmptyBody) {
    // A title of nothing but spaces falls back to the general word for a session, while the
    // placeholder stands in for a body without items.
    EXPECT_EQ(markdown(titled("  "), {}), "# 会话\n\n---\n\n> 暂无消息\n");
    EXPECT_EQ(markdown(titled("Build", "app"), {}), "# Build\n\n- 项目：app\n\n---\n\n> 暂无消息\n");
    // An empty fact is no fact; the title stays as given, untrimmed.
    SessionMarkdownHeader empty = titled(" Build", "");
    empty.agentName = "";
    empty.computer = "";
    EXPECT_EQ(markdown(empty, {}), "#  Build\n\n---\n\n> 暂无消息\n");
    // The same instant as in the fixture test, now in UTC. The 30 seconds are dropped, not rounded
    // up: 14:07:30 is written as 14:07.
    SessionMarkdownHeader started = titled("S");
    started.startedAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(1709647650000));
    started.timeZone = "UTC";
    EXPECT_EQ(markdown(started, {}), "# S\n\n- 开始时间：2024-03-05 14:07\n\n---\n\n> 暂无消息\n");
    // Items that write nothing leave the placeholder.
    EXPECT_EQ(body({ChatItem::Event{"e", ChatEventKind::service, ""}}), "> 暂无消息\n");
    // An event without a text of its own can still write a line: the end of a turn has a fixed
    // text, a service event has none.
    EXPECT_EQ(body({ChatItem::Event{"e", ChatEventKind::turnEnd, ""}}), "> 处理完成\n");
    EXPECT_EQ(body({ChatItem::AgentText{"g", "x", true}}), "## 思考\n\nx\n");
}

TEST(SessionMarkdownExporterTest, FencesAndLimits) {
    // The fence must be longer than the longest run of backticks inside, or the text could close
    // it. The run here has four, so the fence has five; text without backticks gets the usual
    // three.
    EXPECT_EQ(body({toolResult("a ````b")}), "## 工具：T\n\n**结果**\n\n`````\na ````b\n`````\n");
    EXPECT_EQ(body({toolResult("plain")}), "## 工具：T\n\n**结果**\n\n```\nplain\n```\n");
    // Ten, ten and five characters, 25 in all, which is the number the truncation note has to
    // give.
    const std::string result = "abcdefghij"
                               "klmnopqrst"
                               "uvwxy";
    // The first 10 characters are kept, and the note follows on its own line inside the fence with
    // the length before the cut.
    EXPECT_EQ(body({toolResult(result)}, 10),
              "## 工具：T\n\n**结果**\n\n```\nabcdefghij\n…（已截断，原文 25 字符）\n```\n");
    // Zero and negative limits mean no limit, not an empty result.
    for (const std::int64_t limit : {0, -3})
        EXPECT_EQ(body({toolResult(result)}, limit), "## 工具：T\n\n**结果**\n\n```\n" + result + "\n```\n");
    // Characters, not bytes: ten Chinese characters fit a limit of 10.
    const std::string chinese = "一二三四五六七八九十";
    // Each of these characters takes three bytes in UTF-8, 30 in all, so a limit counted in bytes
    // would cut after the third one.
    EXPECT_EQ(body({toolResult(chinese)}, 10), "## 工具：T\n\n**结果**\n\n```\n" + chinese + "\n```\n");
}

TEST(SessionMarkdownExporterTest, HeadingsAndStatusLines) {
    // With neither title nor name the heading uses the general word for a tool; once a name is
    // set, the name takes its place. A call without a result writes the heading alone, with no
    // empty result section.
    ChatItem::ToolCall bare;
    bare.id = "t";
    bare.status = ToolCallStatus::error;
    EXPECT_EQ(body({bare}), "## 工具：工具（失败）\n");
    bare.name = "Read";
    bare.status = ToolCallStatus::running;
    EXPECT_EQ(body({bare}), "## 工具：Read（运行中）\n");
    bare.status = ToolCallStatus::unfinished;
    EXPECT_EQ(body({bare}), "## 工具：Read（已停止）\n");

    // Delivered and resent are the normal ends of a send and get no status line. Failed and
    // sending do.
    EXPECT_EQ(body({userWith(MessageSendState::delivered)}), "## 用户\n\nhi\n");
    EXPECT_EQ(body({userWith(MessageSendState::resent)}), "## 用户\n\nhi\n");
    EXPECT_EQ(body({userWith(MessageSendState::failed)}), "## 用户\n\nhi\n\n> 发送状态：失败\n");
    EXPECT_EQ(body({userWith(MessageSendState::sending)}), "## 用户\n\nhi\n\n> 发送状态：发送中\n");
    // A reason outweighs the state: the message counts as delivered, yet the line says failed and
    // gives the reason.
    EXPECT_EQ(body({userWith(MessageSendState::delivered, "timeout")}),
              "## 用户\n\nhi\n\n> 发送状态：失败：timeout\n");
    // An empty reason still asks for the line, which then tells the state.
    EXPECT_EQ(body({userWith(MessageSendState::delivered, "")}), "## 用户\n\nhi\n\n> 发送状态：已送达\n");

    EXPECT_EQ(body({ChatItem::SlashCommand{"c", "/review", std::nullopt, std::nullopt, false, false}}),
              "### 命令 `/review`\n");
    // The code span is kept even when there is nothing to put in it, so the heading has the same
    // shape for a command without a name.
    EXPECT_EQ(body({ChatItem::SlashCommand{"c", std::nullopt, std::nullopt, std::nullopt, false, false}}),
              "### 命令 ``\n");
    // An empty name and an absent one differ: the empty one is still joined to the arguments with
    // a space, the absent one leaves the arguments alone. The empty output in the second case adds
    // no section.
    EXPECT_EQ(body({ChatItem::SlashCommand{"c", "", "x", std::nullopt, false, false}}), "### 命令 ` x`\n");
    EXPECT_EQ(body({ChatItem::SlashCommand{"c", std::nullopt, "x", "", false, true}}), "### 命令 `x`\n");

    // A step of unknown status gets an open box, so it isn't shown as done, and an empty
    // explanation adds no paragraph.
    const ChatItem plan = ChatItem::Plan{"p", {PlanEntry{"1", "go", PlanEntry::Status::unknown, {}}}, ""};
    EXPECT_EQ(body({plan}), "## 计划\n\n- [ ] go\n");
}

TEST(SessionMarkdownExporterTest, ByteSizes) {
    struct Case {
        std::int64_t bytes;
        const char* zh;
        const char* en;
    };
    // Units step by 1000, not 1024. The unit is chosen after rounding: 999499 stays 999 KB, but
    // 999999 would round to 1000 KB and becomes 1 MB. Halves do not simply go away from zero: 1500
    // gives 2 KB, while -2500 gives -2 KB. Zeros at the end of a fraction are dropped, as in 2 MB.
    const Case cases[] = {
        {0, "0 字节", "0 bytes"},        {999, "999 字节", "999 bytes"},
        {1000, "1 KB", "1 KB"},          {1499, "1 KB", "1 KB"},
        {1500, "2 KB", "2 KB"},          {999499, "999 KB", "999 KB"},
        {999999, "1 MB", "1 MB"},        {1500000, "1.5 MB", "1.5 MB"},
        {2000000, "2 MB", "2 MB"},       {1234567890, "1.23 GB", "1.23 GB"},
        {5000000000000, "5 TB", "5 TB"}, {-2500, "-2 KB", "-2 KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ByteCountText::file(c.bytes, ZVLanguage::zhHans), c.zh) << c.bytes;
        EXPECT_EQ(ByteCountText::file(c.bytes, ZVLanguage::en), c.en) << c.bytes;
    }
}

TEST(SessionMarkdownExporterTest, SuggestedFileNames) {
    struct Case {
        std::string title;
        std::string name;
    };
    const std::string seventy(70, 'x');
    // Characters unfit for a file name become one dash each and runs are not merged, so "a//b"
    // gives "a--b". Dots, dashes and spaces are then trimmed at both ends: "-. report? .-" turns
    // its question mark into a dash and ends as "report". If nothing is left, the general word is
    // used. The limit of 60 characters does not include ".md".
    const Case cases[] = {
        {" a/b:c ", "a-b-c.md"},
        {"...", "会话.md"},
        {"", "会话.md"},
        {seventy, std::string(60, 'x') + ".md"},
        {"a//b", "a--b.md"},
        {"-. report? .-", "report.md"},
        {"x*y\"z<w>|v\tu", "x-y-z-w--v-u.md"},
        // Only the ASCII colon separates; the full-width one is an ordinary character.
        {"发布说明：第二版/草稿", "发布说明：第二版-草稿.md"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionMarkdownExporter::suggestedFileName(c.title, zh), c.name) << c.title;
}

TEST(SessionMarkdownExporterTest, WritesTheFileOwnerOnlyAndReplacesItWhole) {
    TempDir dir;
    const auto path = SessionMarkdownExporter::writeTemporaryFile("# one\n", "My: notes", dir.path());
    EXPECT_EQ(path, dir.path() / "My- notes.md");
    EXPECT_EQ(zentrova::platform::Files::read(path), "# one\n");
    // An export holds the whole conversation, so no other user of the machine may read it, not
    // even in a shared temporary directory.
    EXPECT_EQ(zentrova::testing::fileMode(path), 0600u);

    // The same title gives the same path, so a second export replaces the first and doesn't add a
    // numbered copy.
    EXPECT_EQ(SessionMarkdownExporter::writeTemporaryFile("# two\n", "My: notes", dir.path()), path);
    EXPECT_EQ(zentrova::platform::Files::read(path), "# two\n");
    // No temporary file is left beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);

    // A directory in the way of the target: the write fails and leaves it.
    std::filesystem::create_directory(dir / "blocked.md");
    // A file cannot take the place of a directory, so the error has to reach the caller, and the
    // directory must survive the attempt.
    EXPECT_THROW(SessionMarkdownExporter::writeTemporaryFile("x", "blocked", dir.path()),
                 zentrova::platform::FileError);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "blocked.md"));

    // Without a directory the file goes to $TMPDIR.
    const char* previous = std::getenv("TMPDIR");
    // The text is copied before setenv, which may make the pointer from getenv invalid. Afterwards
    // the pointer is just tested for null, to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    // An EXPECT lets the test go on after a mismatch, so the lines that restore TMPDIR are still
    // reached.
    EXPECT_EQ(SessionMarkdownExporter::writeTemporaryFile("x", "tmp", std::nullopt), dir.path() / "tmp.md");
    if (previous)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}
