/*
 * Exercises a search index over sessions, from text folding through scoring and ordering to
 * snippets. Documents and message text reach the index through separate calls, in either order,
 * and are joined by session id. A query is split into terms that must all match; field points add
 * up, and recency points are measured from a reference time that follows the newest document
 * unless the caller passes one. The helpers that feed the index are covered too: ResultOnlyText
 * picks the timeline messages worth indexing, SessionSearchDocument::from flattens a summary, and
 * ProjectPathNormalizer turns a path into a project root.
 */
#include "kit/Search/SessionSearchIndex.hpp"

#include "kit/Projects/ProjectPathNormalizer.hpp"
#include "kit/Sync/ResultOnlyText.hpp"
#include "kit/Sync/SessionSummary.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/Utf16Cut.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zentrova::kit;
namespace text = zentrova::platform::text;

namespace {

// In milliseconds, like the update times; the fixed current time below keeps recency points
// independent of the clock.
constexpr std::int64_t day = 86400000;
constexpr std::int64_t sessionNow = 1'760'000'000'000;

// Leaves the project, path, summary and computer fields at their defaults, so in the ranking tests
// the points come from the title and the age.
SessionSearchDocument document(std::string id, std::string title, std::int64_t updatedAt = sessionNow) {
    SessionSearchDocument d;
    d.sessionId = std::move(id);
    d.title = std::move(title);
    d.agentName = "Codex";
    d.agentKey = "codex";
    d.updatedAt = updatedAt;
    return d;
}

TimelineMessage sessionMessage(std::string id, TimelineRole role, std::string body, bool turnEnd = false,
                               bool placeholder = false) {
    TimelineMessage m;
    m.id = std::move(id);
    m.role = role;
    m.text = std::move(body);
    m.isTurnEnd = turnEnd;
    m.isEncryptedPlaceholder = placeholder;
    return m;
}

std::vector<std::string> searchIdsOf(const std::vector<TimelineMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(m.id);
    return out;
}

using Ids = std::vector<std::string>;

} // namespace

TEST(SessionSearchIndexTest, NormalisationAndTerms) {
    // Repeated words collapse after folding and keep the place of their first appearance, so foo
    // is listed once and before bar.
    EXPECT_EQ(SessionSearchIndex::terms("  Foo   foo BAR "), (Ids{"foo", "bar"}));
    // The ideographic space U+3000 separates terms just as a newline or a tab does.
    EXPECT_EQ(SessionSearchIndex::terms("a\nb\u3000c\td"), (Ids{"a", "b", "c", "d"}));
    EXPECT_EQ(SessionSearchIndex::terms(" \n "), Ids{});
    // Accents go whether the letter is precomposed or built with a combining mark, and full-width
    // Latin letters become plain lower-case ones. Chinese characters pass through unchanged.
    EXPECT_EQ(SessionSearchIndex::normalize("Caf\u00E9"), SessionSearchIndex::normalize("cafe"));
    EXPECT_EQ(SessionSearchIndex::normalize("\uFF21\uFF22\uFF23"), "abc");
    EXPECT_EQ(SessionSearchIndex::normalize("Cafe\u0301 \u5B63\u5EA6"), "cafe \u5B63\u5EA6");
}

TEST(SessionSearchIndexTest, ScoresByFieldAndFit) {
    SessionSearchIndex index;
    index.update(document("s", "Deploy script"));
    // Returns -1 for no result, which cannot be confused with a real score.
    const auto score = [&](std::string_view query, SessionSearchField fields = SessionSearchField::title) {
        const auto results = index.search(query, fields, 10);
        return results.empty() ? -1 : results.front().score;
    };
    // The only session is the newest: 40 recency points.
    EXPECT_EQ(score("deploy"), 180 + 40);
    // The place of the hit sets the title points: 180 at the start of the title, 150 at the start
    // of a later word, 120 inside a word. Two terms add up, 180 + 150 = 330, while the 40 recency
    // points are added once per session and not per term.
    EXPECT_EQ(score("script"), 150 + 40);
    EXPECT_EQ(score("ploy"), 120 + 40);
    EXPECT_EQ(score("deploy script"), 330 + 40);
    // One unmatched term rules the session out, however well the other one fits.
    EXPECT_EQ(score("deploy zzz"), -1);
    EXPECT_EQ(score("deploy script", SessionSearchField::message), -1);

    SessionSearchDocument full = document("f", "build");
    full.projectName = "build";
    full.agentFlavor = "build";
    full.projectPath = "/src/build";
    full.summaryText = "a build";
    full.computerName = "Build";
    full.updatedAt = 0; // no recency
    // Without this the earlier document would stay in the index and its newer time would remain
    // the reference.
    index.removeAll();
    index.update(full);
    index.updateMessageText("re-build", "f");
    struct Case {
        SessionSearchField field;
        std::int64_t points;
    };
    // The title equals the term here, so it earns 320 rather than the 180 of a mere prefix. With
    // all fields searched the points sum to 1135; metadata leaves out the 50 for the message and
    // gives 1085.
    const Case cases[] = {
        {SessionSearchField::title, 320},
        {SessionSearchField::project, 290},
        {SessionSearchField::agent, 100},
        {SessionSearchField::computer, 245},
        {SessionSearchField::path, 70},
        {SessionSearchField::summary, 60},
        {SessionSearchField::message, 50},
        {SessionSearchField::all, 320 + 290 + 100 + 245 + 70 + 60 + 50},
        {SessionSearchField::metadata, 320 + 290 + 100 + 245 + 70 + 60},
    };
    for (const auto& c : cases)
        EXPECT_EQ(score("build", c.field), c.points) << c.field.rawValue;
    const auto all = index.search("build", SessionSearchField::all, 1).front();
    EXPECT_EQ(all.matchedFields, SessionSearchField::all);
    EXPECT_EQ(all.matchedTerms, Ids{"build"});
    // The summary matches as well, but the message hit supplies the snippet.
    EXPECT_EQ(all.snippet, "re-build");
}

TEST(SessionSearchIndexTest, TitleAndMessageAddUpAndTheSnippetComesFromTheRawMessage) {
    SessionSearchIndex index;
    index.update(document("s", "Fix the parser"));
    index.updateMessageText("Please   FIX\nthe  Parsér today", "s");
    // The trailing 0 is the reference time and switches recency off, leaving 150 for a later title
    // word plus 50 for the message.
    const auto results = index.search("parser", SessionSearchField::all, 5, 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].score, 150 + 50);
    EXPECT_EQ(results[0].matchedFields, SessionSearchField::title | SessionSearchField::message);
    // Matching works on folded text, yet the snippet keeps the capitals and the accent of the
    // message; only runs of blanks are reduced to one space.
    EXPECT_EQ(results[0].snippet, "Please FIX the Pars\u00E9r today");
    // The result carries the document's own time, whatever reference the search was given.
    EXPECT_EQ(results[0].updatedAt, sessionNow);

    // Without a message hit the summary gives the snippet, when it is searched.
    SessionSearchDocument withSummary = document("m", "Notes");
    withSummary.summaryText = "Talked about notes";
    index.update(withSummary);
    EXPECT_EQ(index.search("notes", SessionSearchField::all, 5, 0).front().snippet, "Talked about notes");
    EXPECT_EQ(index.search("notes", SessionSearchField::title, 5, 0).front().snippet, std::nullopt);
}

TEST(SessionSearchIndexTest, OrderLimitsAndRecency) {
    SessionSearchIndex index;
    // Each title starts with the term: 180 points, and recency tells them apart.
    index.update({document("b", "alpha one", sessionNow - day), document("a", "alpha one", sessionNow - day),
                  document("c", "alpha one", sessionNow), document("d", "alpha beta", sessionNow - 15 * day),
                  document("e", "alpha one", sessionNow - 30 * day),
                  document("f", "alpha one", sessionNow - 31 * day)});
    // The newest document sets the reference, although it was neither first nor last in the batch.
    EXPECT_EQ(index.referenceMillis(), sessionNow);
    // Equal scores: newer first, then ascending id.
    EXPECT_EQ(index.matchingSessionIDs("alpha", SessionSearchField::all, -1),
              (Ids{"c", "a", "b", "d", "e", "f"}));
    // Recency fits 40 points falling evenly to none over 30 days, with fractions cut off: one day
    // old gives 40 × 29 / 30 = 38.67, so 38; fifteen days give 20; thirty and thirty-one days both
    // give 0.
    const auto results = index.search("alpha", SessionSearchField::all, -1);
    EXPECT_EQ(results[0].score, 180 + 40);
    EXPECT_EQ(results[1].score, 180 + 38);
    EXPECT_EQ(results[3].score, 180 + 20);
    EXPECT_EQ(results[4].score, 180);
    EXPECT_EQ(results[5].score, 180);
    // A limit of 0 returns nothing, while -1 above means no limit.
    EXPECT_EQ(index.search("alpha", SessionSearchField::all, 0).size(), 0u);
    EXPECT_EQ(index.matchingSessionIDs("alpha", SessionSearchField::all, 1), Ids{"c"});
    EXPECT_EQ(index.search("alpha", SessionSearchField::all, 2).size(), 2u);
    // A reference of 0 gives no recency; a later reference ages everything.
    EXPECT_EQ(index.search("alpha", SessionSearchField::all, 1, 0).front().score, 180);
    EXPECT_EQ(index.search("alpha", SessionSearchField::all, 1, sessionNow + 15 * day).front().score,
              180 + 20);
    EXPECT_TRUE(index.search("", SessionSearchField::all, 5).empty());
    EXPECT_TRUE(SessionSearchIndex().search("alpha").empty());

    // Results do not depend on the order of insertion.
    SessionSearchIndex reversed;
    // Only c is newer; the other five tie on score and time, so the id alone must decide which two
    // follow it.
    for (const auto& id : {"f", "e", "d", "c", "b", "a"})
        reversed.update(document(id, "alpha", sessionNow - (std::string(id) == "c" ? 0 : day)));
    EXPECT_EQ(reversed.matchingSessionIDs("alpha", SessionSearchField::all, 3), (Ids{"c", "a", "b"}));
}

TEST(SessionSearchIndexTest, MessageTextBeforeAndAfterItsDocument) {
    SessionSearchIndex index;
    // Text for an unknown session is held back: it can be neither read nor found until a document
    // with the same id arrives.
    index.updateMessageText("the quick fox", "s");
    EXPECT_EQ(index.messageText("s"), std::nullopt);
    EXPECT_TRUE(index.search("quick").empty());
    index.update(document("s", "Title"));
    EXPECT_EQ(index.messageText("s"), "the quick fox");
    EXPECT_EQ(index.matchingSessionIDs("quick"), Ids{"s"});
    // A later document keeps the message text; later text replaces it at once.
    index.update(document("s", "New title"));
    EXPECT_EQ(index.messageText("s"), "the quick fox");
    index.updateMessageText("a slow dog", "s");
    EXPECT_TRUE(index.search("quick").empty());
    EXPECT_EQ(index.matchingSessionIDs("dog"), Ids{"s"});

    const std::string long25k(25000, 'x');
    index.updateMessageText(long25k, "s");
    // Text beyond 20000 characters is dropped from the end that is stored.
    EXPECT_EQ(index.messageText("s")->size(), 20000u);
    // The cap counts characters, not bytes.
    std::string chinese;
    for (int i = 0; i < 25000; ++i)
        chinese += "\u5B57";
    index.updateMessageText(chinese, "s");
    // Each of these characters takes three bytes in UTF-8, so 20000 kept characters make 60000
    // bytes.
    EXPECT_EQ(index.messageText("s")->size(), 20000u * 3);

    // Removing forgets the pending text too; the last removal resets the reference time.
    index.updateMessageText("pending", "t");
    index.remove("t");
    index.update(document("t", "T"));
    // A known session without message text answers with an empty string, whereas an unknown one
    // answers with no value.
    EXPECT_EQ(index.messageText("t"), "");
    EXPECT_EQ(index.count(), 2u);
    EXPECT_EQ(index.sessionIDs(), (Ids{"s", "t"}));
    index.remove("s");
    // Session t still has the same update time, so the reference stays until t is removed too.
    EXPECT_EQ(index.referenceMillis(), sessionNow);
    index.remove("t");
    EXPECT_TRUE(index.isEmpty());
    EXPECT_EQ(index.referenceMillis(), 0);
}

TEST(SessionSearchIndexTest, TimelinesIndexUserTextAndFinalReplies) {
    using R = TimelineRole;
    const std::vector<TimelineMessage> turns{
        sessionMessage("a", R::agent, "first"), sessionMessage("u", R::user, "question"),
        sessionMessage("b", R::agent, "draft"), sessionMessage("c", R::agent, "answer")};
    // The flag tells whether the trailing turn counts as finished. The user message closes the
    // turn of a in either case; b and c come after it, so with false neither is final, and with
    // true only c is, being the last of its turn.
    EXPECT_EQ(ResultOnlyText::finalReplyIDs(turns, false), (std::set<std::string>{"a"}));
    EXPECT_EQ(searchIdsOf(ResultOnlyText::indexable(turns, false)), (Ids{"a", "u"}));
    EXPECT_EQ(searchIdsOf(ResultOnlyText::indexable(turns, true)), (Ids{"a", "u", "c"}));
    EXPECT_TRUE(ResultOnlyText::finalReplyIDs({}, true).empty());
    // The turn-end mark closes the turn even with the flag off. Its own message is empty, so the
    // reply is the last agent text before it, b.
    EXPECT_EQ(
        ResultOnlyText::finalReplyIDs({sessionMessage("a", R::agent, "x"), sessionMessage("b", R::agent, "y"),
                                       sessionMessage("c", R::agent, "", true)},
                                      false),
        (std::set<std::string>{"b"}));
    // A message that carries the turn-end mark is not taken as a reply itself, even when it has
    // text.
    EXPECT_TRUE(ResultOnlyText::finalReplyIDs({sessionMessage("a", R::agent, "x", true)}, true).empty());
    // A user message without text does not close a turn, so a and b share one and only the later
    // of them is final.
    EXPECT_EQ(
        ResultOnlyText::finalReplyIDs({sessionMessage("a", R::agent, "x"), sessionMessage("u", R::user, ""),
                                       sessionMessage("b", R::agent, "y")},
                                      true),
        (std::set<std::string>{"b"}));
    // An encrypted placeholder does not count as a reply, although the user message after it
    // closes the turn.
    EXPECT_TRUE(
        ResultOnlyText::finalReplyIDs(
            {sessionMessage("p", R::agent, "x", false, true), sessionMessage("u", R::user, "q")}, true)
            .empty());
    // Role names are matched with their exact case.
    EXPECT_EQ(timelineRoleWire.parse("User"), std::nullopt);

    SessionSearchIndex index;
    index.update(document("s", "T"));
    // The user's question and the final reply are joined by a newline. The session event and the
    // draft stay out, so their words cannot produce hits.
    index.updateMessages(
        {sessionMessage("u", R::user, "how to deploy"), sessionMessage("x", R::session, "deploy started"),
         sessionMessage("b", R::agent, "draft"), sessionMessage("c", R::agent, "run deploy.sh")},
        "s", true);
    EXPECT_EQ(index.messageText("s"), "how to deploy\nrun deploy.sh");
}

TEST(SessionSearchIndexTest, DocumentsOfSummaries) {
    SessionSummary summary;
    summary.id = "s1";
    summary.title = "Native";
    // An empty custom title must not hide the real one; the document falls back to Native until
    // Mine is set further down.
    summary.customTitle = "";
    summary.path = "/Users/me/app/.claude/worktrees/fix-1";
    summary.machineId = "m1";
    summary.agent = SyncAgent::claude;
    summary.agentFlavor = "sonnet";
    summary.summaryText = "sum";
    summary.firstUserText = "";
    summary.lastAgentText = "last";
    summary.updatedAt = sessionNow;

    const auto d = SessionSearchDocument::from(summary, std::nullopt, "Studio");
    EXPECT_EQ(d.title, "Native");
    // With no name passed in, the project comes from the path, and the worktree part is cut off so
    // that the name is app and not fix-1.
    EXPECT_EQ(d.projectName, "app");
    EXPECT_EQ(d.agentName, "Claude Code");
    EXPECT_EQ(d.agentKey, "claude");
    // The empty first user text is skipped, leaving no blank line between the two remaining parts.
    EXPECT_EQ(d.summaryText, "sum\nlast");
    EXPECT_EQ(d.computerName, "Studio");
    summary.customTitle = "Mine";
    // A name given by the caller wins over the one derived from the path.
    EXPECT_EQ(SessionSearchDocument::from(summary, "given").projectName, "given");
    EXPECT_EQ(SessionSearchDocument::from(summary).title, "Mine");
    summary.path.reset();
    summary.summaryText.reset();
    summary.lastAgentText.reset();
    EXPECT_EQ(SessionSearchDocument::from(summary).projectName, std::nullopt);
    // Without any parts the summary is an empty string, while a missing path leaves the project
    // name without a value.
    EXPECT_EQ(SessionSearchDocument::from(summary).summaryText, "");

    summary.path = "/srv/tool";
    SessionSummary other = summary;
    other.id = "s2";
    other.machineId.reset();
    other.agentFlavor.reset();
    // The map turns machine ids into computer names. The second session has no machine id, so only
    // the first can be found by Studio; both share the path and are found by tool.
    const SessionSearchIndex index({summary, other}, {{"m1", "Studio"}});
    EXPECT_EQ(index.matchingSessionIDs("studio"), Ids{"s1"});
    EXPECT_EQ(index.matchingSessionIDs("tool"), (Ids{"s1", "s2"}));
    // An absent flavour leaves the agent field's trailing space; the agent still matches.
    EXPECT_EQ(index.matchingSessionIDs("claude code", SessionSearchField::agent), (Ids{"s1", "s2"}));
}

TEST(SessionSearchIndexTest, ProjectNamesOfPaths) {
    // No homes and no known repositories here, only the worktree markers, so the cases below show
    // plain path cleaning: trimmed blanks, dropped trailing slashes, resolved dot segments and
    // backslashes read as separators.
    const ProjectPathNormalizer plain{{}, {}, ProjectPathNormalizer::defaultWorktreeMarkers()};
    struct Case {
        const char* path;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"", std::nullopt},          {"~", std::nullopt},
        {" /Users/me/app/ ", "app"}, {"/Users/me/app/.claude/worktrees/x", "app"},
        {"/a/b/../c/./d", "d"},      {"C:\\work\\proj", "proj"},
        {"/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectPathNormalizer::lastComponent(plain.repositoryRoot(c.path, std::nullopt)), c.name)
            << c.path;

    // Going above the root stays at the root, but a relative path keeps the steps it cannot
    // resolve: in ../a/../../b the a cancels one step up and two remain.
    EXPECT_EQ(ProjectPathNormalizer::canonicalAbsolute("/.."), "/");
    EXPECT_EQ(ProjectPathNormalizer::canonicalAbsolute("../a/../../b"), "../../b");
    // A ~ segment discards what stands before it, so x disappears.
    EXPECT_EQ(ProjectPathNormalizer::canonicalAbsolute("/x/~/y"), "/~/y");
    const ProjectPathNormalizer homes{{{"", "/Users/me"}}, {"/Users/me/src/repo"}, {}};
    EXPECT_EQ(homes.repositoryRoot("/Users/me", std::nullopt), "");
    // A folder inside a known repository is reduced to that repository, and the home part is then
    // written as ~.
    EXPECT_EQ(homes.repositoryRoot("/Users/me/src/repo/sub/dir", std::nullopt), "~/src/repo");
    // The home is shortened for m9 too, though none is listed under that id.
    EXPECT_EQ(homes.repositoryRoot("/Users/me/other", "m9"), "~/other");
}

TEST(SessionSearchIndexTest, SnippetWindows) {
    // A 4-unit hit at 100 of 300: units 70 up to 134, cut at both ends, blanks collapsed.
    std::string body;
    for (int i = 0; i < 100; ++i)
        body += i % 10 == 9 ? ' ' : 'a';
    body += "HITS";
    for (int i = 0; i < 196; ++i)
        body += i % 7 == 0 ? '\n' : 'b';
    const auto window = SessionSearchIndex::snippet("hits", body);
    // The body is plain ASCII, so byte offsets equal UTF-16 units and substr can cut the expected
    // window: a width of 64 less the 4-unit hit leaves 30 on either side.
    const std::string expected = text::collapse(body.substr(70, 64), text::isWhiteSpace);
    EXPECT_EQ(window, "\u2026" + expected + "\u2026");

    EXPECT_EQ(SessionSearchIndex::snippet("x", std::nullopt), std::nullopt);
    EXPECT_EQ(SessionSearchIndex::snippet("x", ""), std::nullopt);
    EXPECT_EQ(SessionSearchIndex::snippet("", "abc"), std::nullopt);
    EXPECT_EQ(SessionSearchIndex::snippet("zz", "abc"), std::nullopt);
    // The whole text fits in the window, so there are no ellipses and the outer blanks are
    // trimmed.
    EXPECT_EQ(SessionSearchIndex::snippet("abc", "  abc  "), "abc");
    // A term longer than the window: radius 0, the window is the term.
    const std::string longTerm(80, 'q');
    EXPECT_EQ(SessionSearchIndex::snippet(longTerm, "x " + longTerm + " y"), "\u2026" + longTerm + "\u2026");

    // Chinese: one unit per character, 30 on either side of a 4-character hit.
    std::string chinese;
    for (int i = 0; i < 50; ++i)
        chinese += "\u4E00";
    chinese += "\u641C\u7D22\u7D22\u5F15";
    for (int i = 0; i < 50; ++i)
        chinese += "\u4E8C";
    std::string middle;
    for (int i = 0; i < 30; ++i)
        middle += "\u4E00";
    middle += "\u641C\u7D22\u7D22\u5F15";
    for (int i = 0; i < 30; ++i)
        middle += "\u4E8C";
    // The text has 104 units with the hit at 50, so the window runs from 20 up to 84. Counting the
    // hit as 12 bytes would leave a radius of 26 instead of 30.
    EXPECT_EQ(SessionSearchIndex::snippet("\u641C\u7D22\u7D22\u5F15", chinese), "\u2026" + middle + "\u2026");
}

TEST(SessionSearchIndexTest, SnippetNeverCutsAnEmojiInHalf) {
    // Window edges at units 70 and 134: an emoji spans 69-70 before the window and 133-134 at its end.
    std::string body(69, 'a');
    body += "\U0001F600";         // units 69 and 70
    body += std::string(29, 'c'); // 71..99
    body += "HITS";               // 100..103
    body += std::string(29, 'd'); // 104..132
    body += "\U0001F680";         // units 133 and 134
    body += std::string(100, 'e');
    const auto window = SessionSearchIndex::snippet("hits", body);
    ASSERT_TRUE(window);
    EXPECT_TRUE(text::isValidUTF8(*window));
    // Needed besides the validity check, because a replacement character put in for half a pair is
    // itself valid UTF-8.
    EXPECT_EQ(window->find("\uFFFD"), std::string::npos);
    // Both emoji are kept whole rather than halved.
    EXPECT_EQ(*window,
              "\u2026\U0001F600" + std::string(29, 'c') + "HITS" + std::string(29, 'd') + "\U0001F680\u2026");

    // A CJK extension B character at the start edge.
    std::string ext(10, 'a');
    ext += "\U00020000"; // units 10 and 11
    ext += std::string(29, 'b');
    ext += "key"; // 41..43: the window would start at unit 11, inside the pair
    ext += std::string(60, 'c');
    // The 3-unit hit leaves 61 units, halved to 30, so the start falls at 41 - 30 = 11 and has to
    // move back to 10 to keep the pair whole.
    const auto start = SessionSearchIndex::snippet("key", ext);
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->starts_with("\u2026\U00020000bbb"));
}
