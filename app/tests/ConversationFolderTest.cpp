// Conversation folding: rows without chains, a daemon row and its terminal row folded, duplicate folderIDs,
// the owner of a dropped member, the read order and the merged transcript.

#include "app/SessionsWindow/ConversationFolder.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using Date = SessionItem::Date;
using MessageKind = SessionWindowMessage::Kind;

// Checks how ConversationFolder joins rows of one conversation into a single row with a chain,
// finds the row that stands for a dropped member, lists members in reading order and merges their
// transcripts. The first test feeds the fold's result into the owner and read order calls, so its
// later checks depend on the folded row being at index 1. Dates are offsets from one fixed
// instant, which keeps the results independent of the clock.
const Date folderNow = Date(std::chrono::milliseconds(1'773'144'000'000));

SessionItem folderRow(std::string id, SessionSource source, Date last,
                      SessionStatus status = SessionStatus::idle()) {
    SessionItem i;
    i.id = std::move(id);
    i.agentId = "claude";
    i.source = source;
    i.lastActivity = last;
    i.status = std::move(status);
    return i;
}

std::vector<std::string> folderIDs(const std::vector<SessionItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

TEST(ConversationFolderTest, FoldsADaemonRowWithItsTerminalRow) {
    const std::vector<SessionItem> plain = {folderRow("term:a", SessionSource::terminal, folderNow),
                                            folderRow("codex:b", SessionSource::codex, folderNow - 1h)};
    EXPECT_EQ(ConversationFolder::fold(plain), plain);

    // The two rows disagree on purpose: the daemon row was active 10 minutes ago and created 1
    // minute ago, the terminal row active 1 minute ago and created 2 hours ago. The folded row
    // must show the later activity, and its members run from the earlier creation to the later.
    auto daemon = folderRow("daemon:s", SessionSource::daemon, folderNow - 10min);
    daemon.transcript = SessionTranscriptRef{SessionTranscriptKind::claude, "/t/x.jsonl", "x"};
    daemon.createdAt = folderNow - 1min;
    auto terminal = folderRow("term:x", SessionSource::terminal, folderNow - 1min);
    terminal.transcript = daemon.transcript;
    terminal.terminal = SessionTerminalRef{{"x", "/w", TerminalAgent::claude(), std::nullopt}};
    terminal.createdAt = folderNow - 2h;
    terminal.title = "first copy";
    // The copy has the same id and another title, which shows below that the first one met is
    // kept.
    auto duplicate = terminal;
    duplicate.title = "second copy";
    const auto other = folderRow("term:y", SessionSource::terminal, folderNow - 3h);

    const auto folded = ConversationFolder::fold({terminal, other, daemon, duplicate});
    // The folded row stands where the daemon row stood, after "term:y", not at the terminal row's
    // earlier place. The fold does not sort by activity either, as "term:y" is the oldest.
    ASSERT_EQ(folderIDs(folded), (std::vector<std::string>{"term:y", "daemon:s"}));
    const auto& primary = folded[1];
    ASSERT_TRUE(primary.chain);
    EXPECT_EQ(primary.chain->primaryID(), "daemon:s");
    EXPECT_EQ(primary.chain->memberIDs(), (std::vector<std::string>{"term:x", "daemon:s"}));
    ASSERT_EQ(primary.chainMembers.size(), 1u);
    EXPECT_EQ(primary.chainMembers[0].title, "first copy");
    EXPECT_EQ(primary.lastActivity, folderNow - 1min);

    EXPECT_EQ(ConversationFolder::owner("term:x", folded)->id, "daemon:s");
    EXPECT_EQ(ConversationFolder::owner("term:y", folded)->id, "term:y");
    EXPECT_FALSE(ConversationFolder::owner("nobody", folded));

    EXPECT_EQ(folderIDs(ConversationFolder::readOrder(primary)),
              (std::vector<std::string>{"term:x", "daemon:s"}));
    // A row without a chain is its own whole reading order.
    EXPECT_EQ(folderIDs(ConversationFolder::readOrder(other)), (std::vector<std::string>{"term:y"}));
}

TEST(ConversationFolderTest, MergesMemberTranscripts) {
    // Member "c" gets no transcript below and "outside" is no member, so the merge must cope with
    // a gap and ignore a stranger.
    const domain::ConversationChain chain("b", {"a", "b", "c"});
    SessionWindowTranscript a;
    a.messages = {{0, MessageKind::user, "a0", std::nullopt, "src"},
                  {1, MessageKind::agent, "a1", std::nullopt, std::nullopt}};
    SessionWindowTranscript b;
    b.messages = {{0, MessageKind::deliveredFile, "b0", "L", std::nullopt}};
    b.truncated = true;
    const auto merged = ConversationFolder::merge(chain, {{"a", a}, {"b", b}, {"outside", a}});
    // Two messages from "a" and one from "b" make three; the copy under "outside" would have made
    // five.
    ASSERT_EQ(merged.messages.size(), 3u);
    EXPECT_EQ(merged.messages[0],
              (SessionWindowMessage{0, MessageKind::user, "a0", std::nullopt, std::nullopt}));
    // Messages are renumbered across the chain, so b's message 0 becomes 2. Its "L" is dropped, as
    // "src" is from the first message.
    EXPECT_EQ(merged.messages[2],
              (SessionWindowMessage{2, MessageKind::deliveredFile, "b0", std::nullopt, std::nullopt}));
    // One truncated member is enough to mark the merged transcript as truncated.
    EXPECT_TRUE(merged.truncated);
    EXPECT_TRUE(ConversationFolder::merge(chain, {}).messages.empty());
}

} // namespace
} // namespace zentrova::app
