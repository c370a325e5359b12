/*
 * Pins down how a chat transcript becomes export pages. Items are filtered by kind, cut to a
 * range, then stripped of secrets and, if asked, of directories; a paginator then spreads items
 * over pages using heights supplied by the caller. The order matters, because ranges count what
 * the filter left and paths are shortened only after secrets are masked. The rule tables pair
 * inputs that must change with near misses that must not. The helpers build minimal items and
 * reduce results to ids, so that most checks compare plain lists.
 */
#include "kit/Messages/SessionExportContent.hpp"

#include "kit/Messages/PathRedactor.hpp"
#include "kit/Messages/SecretRedactor.hpp"
#include "kit/Messages/SessionExportPaginator.hpp"
#include "platform/text/Pattern.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zentrova::kit;
using zentrova::domain::ZVLanguage;

namespace {

ChatItem user(std::string id, std::string text = "hi") {
    // Fields are set by name because UserText has others, such as localId and failureReason, which
    // keep their defaults here.
    ChatItem::UserText item;
    item.id = std::move(id);
    item.text = std::move(text);
    return item;
}

ChatItem agent(std::string id, std::string text = "ok") {
    return ChatItem::AgentText{std::move(id), std::move(text), false};
}

ChatItem tool(std::string id) {
    ChatItem::ToolCall call;
    call.id = std::move(id);
    call.name = "Bash";
    return call;
}

ChatItem event(std::string id, ChatEventKind kind) {
    return ChatItem::Event{std::move(id), kind, ""};
}

ChatItem approval(std::string id) {
    return ChatItem::ApprovalRequest{std::move(id), "Bash", "ls", ApprovalState::pending};
}

// Ids are collected in list order, so comparing them checks order as well as membership.
std::vector<std::string> exportIds(const std::vector<ChatItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.id());
    return out;
}

using Ids = std::vector<std::string>;

// The mask that replaces a secret. It has four bullets whatever the length of the secret, so the
// expected strings can be built by plain concatenation.
const std::string dots = "\u2022\u2022\u2022\u2022";

} // namespace

TEST(SessionExportContentTest, PreparedFiltersThenRangesThenRedacts) {
    const std::vector<ChatItem> items{user("u1", "key sk-abcdefghijklmnopqrst here"),
                                      tool("t1"),
                                      approval("a1"),
                                      event("e1", ChatEventKind::turnStart),
                                      event("e2", ChatEventKind::turnEnd),
                                      event("e3", ChatEventKind::service),
                                      event("e4", ChatEventKind::stopped),
                                      agent("g1", "see /Users/me/app/main.c")};
    SessionExportOptions options;
    // Default options keep tool calls and drop the approval and three of the four events; only the
    // stopped event, e4, survives.
    EXPECT_EQ(exportIds(SessionExportContent::prepared(items, options)), (Ids{"u1", "t1", "e4", "g1"}));
    options.hideToolSteps = true;
    const auto prepared = SessionExportContent::prepared(items, options);
    // This has to be an ASSERT: the next checks index into prepared, which would be out of bounds
    // if the list came back shorter.
    ASSERT_EQ(exportIds(prepared), (Ids{"u1", "e4", "g1"}));
    EXPECT_EQ(prepared[0].as<ChatItem::UserText>()->text, "key " + dots + " here");
    EXPECT_EQ(prepared[2].as<ChatItem::AgentText>()->text, "see main.c");
    // The range counts messages after the filter.
    options.range = SessionExportRange::recent(1);
    // Filtered, the list is u1, e4, g1. The last message is g1, and e4 goes as well because it
    // stands before it.
    EXPECT_EQ(exportIds(SessionExportContent::prepared(items, options)), (Ids{"g1"}));
}

// recent(n) counts only user and agent messages. It starts at the nth one from the end and keeps
// what follows, tools included: for A, T, B, C, recent(2) starts at B and loses T, while for A, B,
// T, recent(1) gives B, T. If n reaches the message count the whole list stays, which is why
// recent(2) on leadingTool still has its T.
TEST(SessionExportContentTest, Ranges) {
    const std::vector<ChatItem> mixed{user("A"), tool("T"), agent("B"), user("C")};
    const std::vector<ChatItem> tailTool{user("A"), agent("B"), tool("T")};
    const std::vector<ChatItem> leadingTool{tool("T"), user("A"), agent("B")};
    struct Case {
        // Points at the vectors above, so they must stay alive and in place while the table is
        // used.
        const std::vector<ChatItem>* items;
        SessionExportRange range;
        Ids expected;
    };
    // Zero and negative counts give an empty list, not the whole one. A selection works as a set:
    // the result follows the transcript's order, so asking for C then T gives T, C, and ids that
    // match nothing are ignored.
    const Case cases[] = {
        {&mixed, SessionExportRange::recent(2), {"B", "C"}},
        {&mixed, SessionExportRange::recent(3), {"A", "T", "B", "C"}},
        {&tailTool, SessionExportRange::recent(2), {"A", "B", "T"}},
        {&tailTool, SessionExportRange::recent(1), {"B", "T"}},
        {&mixed, SessionExportRange::recent(0), {}},
        {&mixed, SessionExportRange::recent(-1), {}},
        {&mixed, SessionExportRange::recent(5), {"A", "T", "B", "C"}},
        // Everything before the first kept message goes, whatever its kind.
        {&leadingTool, SessionExportRange::recent(2), {"T", "A", "B"}},
        {&leadingTool, SessionExportRange::recent(1), {"B"}},
        {&mixed, SessionExportRange::selected({}), {}},
        {&mixed, SessionExportRange::selected({"C", "T", "nothing"}), {"T", "C"}},
        {&mixed, SessionExportRange::all(), {"A", "T", "B", "C"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exportIds(SessionExportContent::applyRange(*c.items, c.range)), c.expected);
    // Four items but three messages, since the tool call is not counted.
    EXPECT_EQ(SessionExportContent::messageCount(mixed), 3);
    EXPECT_EQ(SessionExportRange::recent(2), SessionExportRange::recent(2));
    EXPECT_NE(SessionExportRange::recent(2), SessionExportRange::recent(3));
    // recent(0) keeps nothing and all() keeps everything, so the two must not compare equal.
    EXPECT_NE(SessionExportRange::recent(0), SessionExportRange::all());
}

TEST(SessionExportContentTest, SecretRules) {
    const std::string key20(20, 'a');
    struct Case {
        std::string input;
        std::string redacted;
    };
    // Lengths are tested at their edges. After "sk-" 16 characters are masked and 15 are not;
    // after "ghp_" 20 are masked, and after "ghs_" 19 are not. "AKIA" needs exactly 16 capitals,
    // so 15, 17, or 15 and a lowercase letter leave the text alone. For named values the name and
    // separator stay, quotes go with the value, and six characters are enough where five are not.
    // The word "bearer" matches in any case and keeps its spelling, but several spaces after it
    // shrink to one.
    const Case cases[] = {
        {"use sk-" + std::string(16, 'A') + " now", "use " + dots + " now"},
        {"use sk-" + key20 + " now", "use " + dots + " now"},
        {"use sk-" + std::string(15, 'A') + " now", "use sk-" + std::string(15, 'A') + " now"},
        // Glued to a word on the left there is no word boundary.
        {"xsk-" + key20, "xsk-" + key20},
        {"token ghp_" + std::string(20, 'x') + ".", "token " + dots + "."},
        {"token gho_" + std::string(36, 'x'), "token " + dots},
        {"token ghs_" + std::string(19, 'x'), "token ghs_" + std::string(19, 'x')},
        {"token ghz_" + std::string(30, 'x'), "token ghz_" + std::string(30, 'x')},
        {"id AKIA" + std::string(16, 'Z') + " end", "id " + dots + " end"},
        {"id AKIA" + std::string(15, 'Z'), "id AKIA" + std::string(15, 'Z')},
        {"id AKIA" + std::string(17, 'Z'), "id AKIA" + std::string(17, 'Z')},
        {"id AKIA" + std::string(15, 'Z') + "a", "id AKIA" + std::string(15, 'Z') + "a"},
        {"jwt eyJhbGciOiJI.eyJzdWIiOj.SflKxwRJSM", "jwt " + dots},
        {"jwt eyJhbGci.eyJzdWIiOj.SflKxwRJSM", "jwt eyJhbGci.eyJzdWIiOj.SflKxwRJSM"},
        {"Authorization: bearer abcdefgh12", "Authorization: bearer " + dots},
        {"Authorization: Bearer   abc.def-ghi_j", "Authorization: Bearer " + dots},
        {"Authorization: Bearer short", "Authorization: Bearer short"},
        {"PASSWORD = \"hunter22\"", "PASSWORD = " + dots},
        {"api_key='abcdef' rest", "api_key=" + dots + " rest"},
        {"apikey:abcdef", "apikey:" + dots},
        {"Access-Token: 123456789", "Access-Token: " + dots},
        {"password: abc12", "password: abc12"},
        {"my secret is safe", "my secret is safe"},
        // Rules that find nothing are passed over; the others still apply one after the other.
        {"BEARER abcdefgh12 then sk-" + key20 + " and password=hunter22",
         "BEARER " + dots + " then " + dots + " and password=" + dots},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecretRedactor::redact(c.input), c.redacted) << c.input;
    // A rule added to or removed from SecretRedactor must change this count, and should bring its
    // own rows in the table above.
    EXPECT_EQ(SecretRedactor::regexes().size(), 6u);
}

TEST(SessionExportContentTest, PathRules) {
    struct Case {
        const char* input;
        const char* redacted;
    };
    // A path inside running text shrinks to its last component, while what surrounds it stays,
    // such as the ":12" suffix or the brackets. Only paths starting with "/" or "~/" are touched:
    // "a/b" and the URL come back whole. A closing slash is kept, so "~/x/" becomes "x/".
    const Case cases[] = {
        {"edit /Users/me/app/src/main.c:12 now", "edit main.c:12 now"},
        {"~/Documents/notes.txt", "notes.txt"},
        {"open https://example.com/a/b/c.html please", "open https://example.com/a/b/c.html please"},
        {"a/b", "a/b"},
        {"~/x/", "x/"},
        {"(/tmp/a.log) and /var/log/b.log", "(a.log) and b.log"},
        {"/", "/"},
        {"no slash at all", "no slash at all"},
        {"/home/me/\u6587\u4EF6/\u62A5\u544A.md", "\u62A5\u544A.md"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathRedactor::redact(c.input), c.redacted) << c.input;

    // fileName takes the whole string as one path, so relative paths are cut too and closing
    // slashes are dropped: "src/app/" gives "app", where redact would keep a slash. A path made
    // only of slashes gives "/". Here the redacted field holds the expected name.
    const Case names[] = {{"src/app/", "app"}, {"/", "/"}, {"name", "name"}, {"//", "/"}, {"/a/b", "b"}};
    for (const auto& c : names)
        EXPECT_EQ(PathRedactor::fileName(c.input), c.redacted) << c.input;
}

TEST(SessionExportContentTest, RedactsEveryTextOfEveryKind) {
    // Long enough for the "sk-" rule, so any field that still shows it was not passed through the
    // redactor.
    const std::string secret = "sk-" + std::string(20, 'q');
    ChatItem::ToolCall call;
    call.id = "t";
    call.callId = "call-" + secret;
    call.name = secret;
    call.title = "run " + secret;
    call.argsSummary = "cat /etc/" + secret;
    call.resultPreview = secret;
    call.resultRaw = secret;
    call.fileEdits = {FileEdit{"/Users/me/app/a.c", 1, 2, "+" + secret}};

    const auto hidden = SessionExportContent::redacted(call, true);
    // The reference points into hidden, so the redacted item needs a name that outlives the checks
    // below.
    const auto& h = *hidden.as<ChatItem::ToolCall>();
    EXPECT_EQ(h.id, "t");
    // Identifiers and the tool name are carried over as they are, even with a matching secret in
    // them. A changed callId would no longer equal the one in the source item.
    EXPECT_EQ(h.callId, call.callId);
    EXPECT_EQ(h.name, secret);
    EXPECT_EQ(h.title, "run " + dots);
    // The secret goes first, so the path ends before the mask.
    EXPECT_EQ(h.argsSummary, "cat etc/" + dots);
    EXPECT_EQ(h.resultPreview, dots);
    EXPECT_EQ(h.resultRaw, dots);
    EXPECT_EQ(h.fileEdits[0].path, "a.c");
    EXPECT_EQ(h.fileEdits[0].diff, "+" + dots);

    const auto shown = SessionExportContent::redacted(call, false);
    const auto& s = *shown.as<ChatItem::ToolCall>();
    // The second argument controls paths only; secrets are masked either way. In the hidden
    // version the masked text was "cat /etc/" and the bullets, so the path found was just "/etc/",
    // which shrinks to "etc/".
    EXPECT_EQ(s.argsSummary, "cat /etc/" + dots);
    EXPECT_EQ(s.fileEdits[0].path, "/Users/me/app/a.c");
    EXPECT_EQ(s.fileEdits[0].diff, "+" + dots);

    ChatItem::UserText message;
    message.id = "u";
    message.text = secret;
    message.localId = secret;
    message.failureReason = secret;
    const ChatItem redactedMessage = SessionExportContent::redacted(message, true);
    const auto& m = *redactedMessage.as<ChatItem::UserText>();
    EXPECT_EQ(m.text, dots);
    EXPECT_EQ(m.failureReason, dots);
    // localId is an identifier like callId, so it passes through while both readable texts are
    // masked.
    EXPECT_EQ(m.localId, secret);

    const ChatItem plan =
        ChatItem::Plan{"p", {PlanEntry{"e", secret, PlanEntry::Status::completed, 3}}, std::nullopt};
    const ChatItem redactedPlan = SessionExportContent::redacted(plan, true);
    const auto& p = *redactedPlan.as<ChatItem::Plan>();
    EXPECT_EQ(p.entries[0].content, dots);
    EXPECT_EQ(p.entries[0].priority, 3);
    // A missing explanation must stay missing and not turn into an empty string; the same goes for
    // args below.
    EXPECT_FALSE(p.explanation);

    const ChatItem command = ChatItem::SlashCommand{"c", secret, std::nullopt, "at /a/b/c", true, true};
    const ChatItem redactedCommand = SessionExportContent::redacted(command, true);
    const auto& c = *redactedCommand.as<ChatItem::SlashCommand>();
    EXPECT_EQ(c.command, dots);
    EXPECT_FALSE(c.args);
    // The output gets the path rule as well as the secret rule: "at /a/b/c" keeps only "c".
    EXPECT_EQ(c.output, "at c");

    const ChatItem harness =
        ChatItem::Harness{"h", HarnessRow{HarnessMessageKind::agentMessage, secret, secret}};
    // The temporary item lives until the end of this statement, so reading through its pointer is
    // fine here but storing the pointer would not be.
    EXPECT_EQ(SessionExportContent::redacted(harness, false).as<ChatItem::Harness>()->row.rawText, dots);

    ChatItem::TerminalSnapshot snapshot;
    snapshot.id = "s";
    // Masking first leaves a bare "~/" with no name after it, which the path rule does not change.
    // Shortening first would have removed the "~/".
    snapshot.snapshot.text = "$ cat ~/" + secret;
    EXPECT_EQ(SessionExportContent::redacted(snapshot, true).as<ChatItem::TerminalSnapshot>()->snapshot.text,
              "$ cat ~/" + dots);

    // These two kinds come back equal to what went in, secret included. For approval requests,
    // prepared has already removed them before it redacts.
    const ChatItem unknown = ChatItem::Unknown{"x", secret};
    EXPECT_EQ(SessionExportContent::redacted(unknown, true), unknown);
    const ChatItem request = ChatItem::ApprovalRequest{"a", secret, secret, ApprovalState::pending};
    EXPECT_EQ(SessionExportContent::redacted(request, true), request);
}

TEST(SessionExportContentTest, SummaryLine) {
    // All twelve items share the id "u", so the count is of items and not of distinct ids.
    const std::vector<ChatItem> twelve(12, user("u"));
    SessionExportOptions options;
    EXPECT_EQ(SessionExportContent::summary(twelve, options, ZVLanguage::zhHans),
              "12 条消息 · 路径已隐藏 · 浅色");
    EXPECT_EQ(SessionExportContent::summary({}, options, ZVLanguage::zhHans), "0 条消息 · 路径已隐藏 · 浅色");
    options.hideToolSteps = true;
    options.hidePaths = false;
    options.theme = SessionExportTheme::dark;
    // Only the agent text counts as a message, hence 1 for two items. The middle part follows the
    // options: the hidden-paths note goes when hidePaths is off, and the tool note appears when
    // hideToolSteps is on.
    EXPECT_EQ(SessionExportContent::summary({tool("t"), agent("a")}, options, ZVLanguage::zhHans),
              "1 条消息 · 工具步骤已隐藏 · 深色");
    EXPECT_EQ(SessionExportContent::summary({tool("t"), agent("a")}, options, ZVLanguage::en),
              "1 messages · Tool steps hidden · Dark");

    EXPECT_EQ(SessionExportThemes::fromRawValue("dark"), SessionExportTheme::dark);
    // Raw values are matched by exact case, and an unknown one gives no theme instead of a
    // default.
    EXPECT_EQ(SessionExportThemes::fromRawValue("Dark"), std::nullopt);
    EXPECT_EQ(SessionExportThemes::rawValue(SessionExportTheme::light), "light");
    // The initializer is positional: range, hideToolSteps, hidePaths, theme. Reordering the
    // struct's two flags would still compile but swap their meaning here.
    EXPECT_EQ(SessionExportOptions::defaults(),
              (SessionExportOptions{SessionExportRange::all(), false, true, SessionExportTheme::light}));
}

TEST(SessionExportContentTest, Pagination) {
    const std::vector<ChatItem> three{user("1"), agent("2"), tool("3")};
    // Heights come from a callback, so the paginator can be tested with fixed numbers and without
    // any layout.
    const auto thirty = [](const ChatItem&) { return 30.0; };
    const auto pageIds = [](const SessionExportPaginator::Result& result) {
        std::vector<Ids> out;
        for (const auto& page : result.pages)
            out.push_back(exportIds(page));
        return out;
    };

    // Three heights of 30 make 90 and would fit a page of 100. It is the 20 passed as well that
    // takes up the room and pushes item 3 onto a second page.
    const auto two = SessionExportPaginator::paginate(three, 100, 5, 20, thirty);
    EXPECT_EQ(pageIds(two), (std::vector<Ids>{{"1", "2"}, {"3"}}));
    EXPECT_FALSE(two.didTruncate);
    EXPECT_EQ(two.droppedMessageCount, 0);

    // A cap below one acts like one. Of the pages {1, 2} and {3} the last survives, so the oldest
    // content is lost, and the dropped count is 2 for the messages on the lost page.
    for (const std::int64_t cap : {1, 0, -4}) {
        const auto one = SessionExportPaginator::paginate(three, 100, cap, 20, thirty);
        EXPECT_EQ(pageIds(one), (std::vector<Ids>{{"3"}})) << cap;
        EXPECT_TRUE(one.didTruncate);
        EXPECT_EQ(one.droppedMessageCount, 2);
    }

    const auto empty = SessionExportPaginator::paginate({}, 100, 3, 20, thirty);
    // No items still gives one page, an empty one, so a caller can rely on having a first page.
    EXPECT_EQ(pageIds(empty), (std::vector<Ids>{{}}));
    EXPECT_FALSE(empty.didTruncate);

    // Taller than a page: a page of its own. Negative and NaN heights count as nothing.
    const auto odd = [](const ChatItem& item) {
        if (item.id() == "1")
            return 500.0;
        // NaN needs its own case because every ordering comparison with it is false; added to a
        // running height it would defeat the page limit for the items after it.
        return item.id() == "2" ? -10.0 : std::nan("");
    };
    EXPECT_EQ(pageIds(SessionExportPaginator::paginate(three, 100, 5, 20, odd)),
              (std::vector<Ids>{{"1"}, {"2", "3"}}));
}
