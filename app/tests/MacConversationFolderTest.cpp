// Conversation folding: rows without chains, a daemon row and its terminal row folded, duplicate folderIDs,
// the owner of a dropped member, the read order and the merged transcript.

#include "app/Sessions/MacConversationFolder.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using Date = MacSessionItem::Date;
using MessageKind = SessionWindowMessage::Kind;

// A fixed moment keeps the results independent of the clock; the rows are placed relative to it.
const Date folderNow = Date(std::chrono::milliseconds(1'773'144'000'000));

// Transcript, creation time and title stay at their defaults; the fold test sets them where they
// matter.
MacSessionItem folderRow(std::string id, MacSessionSource source, Date last,
                         MacSessionStatus status = MacSessionStatus::idle()) {
    MacSessionItem i;
    i.id = std::move(id);
    i.agentId = "claude";
    i.source = source;
    i.lastActivity = last;
    i.status = std::move(status);
    return i;
}

std::vector<std::string> folderIDs(const std::vector<MacSessionItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

TEST(MacConversationFolderTest, FoldsADaemonRowWithItsTerminalRow) {
    const std::vector<MacSessionItem> plain = {folderRow("term:a", MacSessionSource::terminal, folderNow),
                                               folderRow("codex:b", MacSessionSource::codex, folderNow - 1h)};
    // Rows with nothing in common come back unchanged and in the same order.
    EXPECT_EQ(MacConversationFolder::fold(plain), plain);

    // The daemon row and the terminal row share one transcript, which marks them as the same
    // conversation. The terminal row is the older one by creation time but has the more recent
    // activity.
    auto daemon = folderRow("daemon:s", MacSessionSource::daemon, folderNow - 10min);
    daemon.transcript = SessionTranscriptRef{SessionTranscriptKind::claude, "/t/x.jsonl", "x"};
    daemon.createdAt = folderNow - 1min;
    auto terminal = folderRow("term:x", MacSessionSource::terminal, folderNow - 1min);
    terminal.transcript = daemon.transcript;
    terminal.terminal = SessionTerminalRef{{"x", "/w", TerminalAgent::claude(), std::nullopt}};
    terminal.createdAt = folderNow - 2h;
    terminal.title = "first copy";
    // Same id, different title, so the test can tell which copy survives.
    auto duplicate = terminal;
    duplicate.title = "second copy";
    const auto other = folderRow("term:y", MacSessionSource::terminal, folderNow - 3h);

    const auto folded = MacConversationFolder::fold({terminal, other, daemon, duplicate});
    // Four rows become two. The daemon row is kept and holds its place after term:y, while both
    // copies of term:x leave the list.
    ASSERT_EQ(folderIDs(folded), (std::vector<std::string>{"term:y", "daemon:s"}));
    const auto& primary = folded[1];
    ASSERT_TRUE(primary.chain);
    EXPECT_EQ(primary.chain->primaryID(), "daemon:s");
    // Members include the primary and run from the oldest creation time to the newest: term:x was
    // created two hours ago, daemon:s one minute ago.
    EXPECT_EQ(primary.chain->memberIDs(), (std::vector<std::string>{"term:x", "daemon:s"}));
    // chainMembers holds the folded rows without the primary. Of the two rows with the same id the
    // first one wins.
    ASSERT_EQ(primary.chainMembers.size(), 1u);
    EXPECT_EQ(primary.chainMembers[0].title, "first copy");
    // The primary takes over the newest activity of the chain: its own was 10 minutes ago, the
    // terminal row's 1 minute ago.
    EXPECT_EQ(primary.lastActivity, folderNow - 1min);

    // A dropped row's id still leads to the row that absorbed it; an id found nowhere gives an
    // empty result.
    EXPECT_EQ(MacConversationFolder::owner("term:x", folded)->id, "daemon:s");
    EXPECT_EQ(MacConversationFolder::owner("term:y", folded)->id, "term:y");
    EXPECT_FALSE(MacConversationFolder::owner("nobody", folded));

    EXPECT_EQ(folderIDs(MacConversationFolder::readOrder(primary)),
              (std::vector<std::string>{"term:x", "daemon:s"}));
    EXPECT_EQ(folderIDs(MacConversationFolder::readOrder(other)), (std::vector<std::string>{"term:y"}));
}

TEST(MacConversationFolderTest, MergesMemberTranscripts) {
    const domain::ConversationChain chain("b", {"a", "b", "c"});
    SessionWindowTranscript a;
    a.messages = {{0, MessageKind::user, "a0", std::nullopt, "src"},
                  {1, MessageKind::agent, "a1", std::nullopt, std::nullopt}};
    SessionWindowTranscript b;
    b.messages = {{0, MessageKind::deliveredFile, "b0", "L", std::nullopt}};
    b.truncated = true;
    // Member "c" has no transcript and is skipped, and "outside" is not in the chain and is
    // ignored, which leaves two messages of "a" and one of "b".
    const auto merged = MacConversationFolder::merge(chain, {{"a", a}, {"b", b}, {"outside", a}});
    ASSERT_EQ(merged.messages.size(), 3u);
    // The merge clears the two optional fields: "src" is gone here, "L" below.
    EXPECT_EQ(merged.messages[0],
              (SessionWindowMessage{0, MessageKind::user, "a0", std::nullopt, std::nullopt}));
    // Messages are renumbered across the members: b0 had number 0 in its own transcript and gets 2
    // after a0 and a1.
    EXPECT_EQ(merged.messages[2],
              (SessionWindowMessage{2, MessageKind::deliveredFile, "b0", std::nullopt, std::nullopt}));
    // One truncated member is enough to mark the whole result.
    EXPECT_TRUE(merged.truncated);
    EXPECT_TRUE(MacConversationFolder::merge(chain, {}).messages.empty());
}

} // namespace
} // namespace zentrova::app
