// Account transcript paging: the shortcut for an unchanged session, reuse and extension of the page
// window with requests counted, the fall-back after a network failure on an older page, and the
// rendering of chat items into window rows.

#include "app/tests/SelectedAccountTranscriptFixture.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Messages/ChatItem.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using platform::Async;
using platform::Json;
using MessageKind = SessionWindowMessage::Kind;
using Request = AccountTranscriptRequest;

// Runs account transcript reads against an in-memory relay that serves pages from `stored` and
// logs every page request in `befores`. A test calls `fill` first, reads once, then passes the
// returned transcript back as `previous`, so that the next read can reuse or extend its page
// window. The size and content of `befores` show which pages that read asked for. The last test
// needs no relay and renders chat items directly.
struct PagingFixture : test::AccountFixture {
    // Kept in ascending sequence order: the relay handler walks it from the back for the newest
    // messages and takes its front as the oldest.
    std::vector<kit::SessionMessage> stored;
    std::vector<std::optional<std::int64_t>> befores;
    /// The older page (1-based count of older requests) that fails with a network error.
    std::optional<int> failingOlderPage;

    PagingFixture() {
        // The handler captures `this`, so the fixture must stay in place while reads run.
        relay->onMessages = [this](const std::string&, const std::optional<kit::MessageQuery>& query,
                                   std::optional<int> limit, std::optional<std::int64_t>) {
            befores.push_back(query ? std::optional(query->seq) : std::nullopt);
            // The current request is already logged, so the newest page counts as 0 and the first
            // older page as 1. After a test clears `befores`, the first request counts as 0 again,
            // even when it asks for an older page.
            int older = static_cast<int>(befores.size()) - 1;
            if (failingOlderPage && older == *failingOlderPage &&
                query->seq != kit::PeltoAPI::latestSequenceSentinel)
                throw kit::PeltoAPIError::network(-1009);
            std::vector<kit::SessionMessage> page;
            // Collects up to `limit` messages below the asked sequence, newest first, and inserts
            // each at the front so that the page comes out ascending. With 450 stored and a limit
            // of 100, asking before 351 gives 251 to 350.
            for (auto it = stored.rbegin(); it != stored.rend() && static_cast<int>(page.size()) < *limit;
                 ++it)
                if (it->seq < query->seq)
                    page.insert(page.begin(), *it);
            // An empty page reports nothing more; the check also keeps `front()` from being called
            // on it.
            bool more = !page.empty() && page.front().seq > stored.front().seq;
            return kit::MessagePage(page, more);
        };
    }

    /// `count` messages: seq 1 is a prompt, every later one an agent text; with `prompts`, every one a
    /// prompt.
    void fill(int count, bool prompts = false) {
        auto crypto = this->crypto("s1");
        for (int seq = 1; seq <= count; ++seq) {
            // The two roles differ in shape: a prompt's content carries a type beside its text, an
            // agent's content the text alone.
            Json plain =
                prompts || seq == 1
                    ? Json{{"role", "user"},
                           {"content", {{"type", "text"}, {"text", "ask " + std::to_string(seq)}}}}
                    : Json{{"role", "agent"}, {"content", {{"text", "answer " + std::to_string(seq)}}}};
            auto text = plain.dump();
            auto sealed = crypto.encryptor()->encrypt(
                platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            stored.push_back({"m" + std::to_string(seq),
                              seq,
                              std::nullopt,
                              {"encrypted", kit::Base64Coding::encode(sealed)},
                              seq,
                              seq});
        }
        // The session's sequence must equal the last message's, since it becomes the sequence of
        // the transcript's version.
        addSession("s1", count);
    }

    // Builds a new channel for each read and hands the earlier window over through `previous`. An
    // issue thrown by the read passes through to the test.
    SessionWindowTranscript read(std::optional<SessionWindowTranscript> previous, Request request) {
        auto channel = this->channel();
        std::optional<SessionWindowTranscript> out;
        test::run([&]() -> Async<void> { out = co_await channel.read("s1", previous, request); });
        return std::move(*out);
    }
};

TEST(SelectedAccountTranscriptPagingTest, AnUnchangedSessionCostsOneRecordRequestOnRefresh) {
    PagingFixture f;
    f.fill(5);
    auto first = f.read(std::nullopt, Request::refresh);
    EXPECT_EQ(f.befores.size(), 1u) << "the newest page holds a prompt and a reply";
    // Five records give two rows: prompt 1, then answers 2 to 5 as a single agent row.
    ASSERT_EQ(first.messages.size(), 2u);
    EXPECT_EQ(first.messages[0].text, "ask 1");
    EXPECT_EQ(first.messages[1].kind, MessageKind::agent);
    EXPECT_TRUE(first.messages[1].text.ends_with("answer 5")) << "the agent's texts of one turn read as one";
    EXPECT_EQ(first.accountVersion->sequence, 5);
    EXPECT_EQ(first.accountTitle, "ask 1");

    // The session record is unchanged, so the same transcript comes back and the page count stays
    // at 1.
    EXPECT_EQ(f.read(first, Request::refresh), first);
    EXPECT_EQ(f.befores.size(), 1u);
    (void)f.read(first, Request::retry);
    EXPECT_EQ(f.befores.size(), 2u) << "retry never takes the shortcut";

    // A changed key discards the window: the read starts from the newest page again.
    f.addSession("s1", 5);
    auto rekeyed = f.read(first, Request::refresh);
    EXPECT_EQ(f.befores.size(), 3u);
    // All five records are fetched again although the session's sequence is still 5.
    EXPECT_EQ(rekeyed.accountPages->records.size(), 5u);
}

TEST(SelectedAccountTranscriptPagingTest, EarlierExtendsTheWindowWhileNothingNewShows) {
    PagingFixture f;
    f.fill(450, true);
    auto first = f.read(std::nullopt, Request::refresh);
    // Only prompts: every page lacks a reply, so the read uses its budget of three older pages.
    EXPECT_EQ(f.befores.size(), 4u);
    // Four pages of 100 records cover sequences 51 to 450. The window therefore continues before
    // 51, and it is truncated because 1 to 50 are still unread.
    EXPECT_EQ(first.accountPages->records.size(), 400u);
    EXPECT_EQ(first.accountPages->before(), 51);
    EXPECT_TRUE(first.truncated);

    // Cleared so that only the requests of the next read are counted.
    f.befores.clear();
    auto earlier = f.read(first, Request::earlier);
    // One request from the oldest held sequence is enough; the newest page is not fetched again.
    EXPECT_EQ(f.befores, (std::vector<std::optional<std::int64_t>>{51}));
    EXPECT_EQ(earlier.accountPages->records.size(), 450u);
    EXPECT_FALSE(earlier.truncated);
    EXPECT_EQ(earlier.accountPages->before(), std::nullopt);
}

TEST(SelectedAccountTranscriptPagingTest, AReadTakesTheRowsOfItsWindowOnlyForTheSameRecords) {
    PagingFixture f;
    f.fill(450, true);
    auto first = f.read(std::nullopt, Request::refresh);
    ASSERT_TRUE(first.accountPages->rawRows);

    // Continuing the window with the rows it carries shows what continuing it without them shows.
    auto earlier = f.read(first, Request::earlier);
    // Without the carried rows the read has only the records to work from, which gives an
    // independent result to compare with.
    auto withoutRows = first;
    withoutRows.accountPages->rawRows = nullptr;
    EXPECT_EQ(f.read(withoutRows, Request::earlier).messages, earlier.messages);

    // A record sealed again under the same sequence and id is opened again, not taken from the rows.
    PagingFixture g;
    g.fill(5);
    auto shown = g.read(std::nullopt, Request::refresh);
    ASSERT_TRUE(shown.messages.back().text.ends_with("answer 5"));
    auto crypto = g.crypto("s1");
    const std::string text = Json{{"role", "agent"}, {"content", {{"text", "answer 5, edited"}}}}.dump();
    auto sealed = crypto.encryptor()->encrypt(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // Only the content changes; the id m5 and sequence 5 stay, so neither can reveal the edit.
    g.stored.back().content = {"encrypted", kit::Base64Coding::encode(sealed)};
    // Uses retry because the session record is unchanged, and a refresh could answer with the old
    // transcript.
    EXPECT_TRUE(g.read(shown, Request::retry).messages.back().text.ends_with("answer 5, edited"));
}

TEST(SelectedAccountTranscriptPagingTest, ANetworkFailureOnTheSecondOlderPageKeepsWhatWasRead) {
    PagingFixture f;
    f.fill(450, true);
    f.failingOlderPage = 2;
    auto refreshed = f.read(std::nullopt, Request::refresh);
    // The handler logs a request before it throws, so the failed third one is counted too.
    EXPECT_EQ(f.befores.size(), 3u);
    EXPECT_EQ(refreshed.accountPages->records.size(), 200u) << "the newest page and the first older one";

    PagingFixture g;
    g.fill(450, true);
    auto first = g.read(std::nullopt, Request::refresh);
    g.befores.clear();
    // The log was just cleared, so 0 names the first page the earlier read asks for. Nothing new
    // has been read by then, and the failure reaches the caller instead of a shorter window.
    g.failingOlderPage = 0;
    try {
        (void)g.read(first, Request::earlier);
        ADD_FAILURE() << "read";
    } catch (const AccountTranscriptIssue& issue) {
        EXPECT_EQ(issue.code, AccountTranscriptIssue::Code::offline);
    }
}

TEST(SelectedAccountTranscriptPagingTest, RendersPromptsTheLastReplyOfATurnAndNotices) {
    using kit::ChatItem;
    auto render = [](std::vector<ChatItem> items) { return SelectedAccountTranscript::render(items, false); };
    auto notice =
        render({ChatItem(ChatItem::AgentText{"a1", "hi", false}), ChatItem(ChatItem::Undecryptable{"u1"}),
                ChatItem(ChatItem::Event{"e1", kit::ChatEventKind::turnEnd, ""})});
    // The undecryptable item takes the place of the agent's text before it, so "hi" gets no row.
    ASSERT_EQ(notice.messages.size(), 1u);
    EXPECT_EQ(notice.messages[0].kind, MessageKind::notice);
    EXPECT_EQ(notice.messages[0].sourceID, "u1");
    // The turn end after the notice completes row 0. With no rows, or without a turn end, the
    // value stays empty, as the later cases show.
    EXPECT_EQ(notice.completedThrough, 0);

    auto spaces = render({ChatItem(ChatItem::AgentText{"a1", "hi", false}),
                          ChatItem(ChatItem::UserText{"p1", "  \n", std::nullopt, {}, {}})});
    // A prompt of white space alone gives no row and leaves the reply before it standing.
    ASSERT_EQ(spaces.messages.size(), 1u);
    EXPECT_EQ(spaces.messages[0].text, "hi");

    EXPECT_EQ(render({ChatItem(ChatItem::Event{"e1", kit::ChatEventKind::turnEnd, ""})}).completedThrough,
              std::nullopt);

    auto turn = render({ChatItem(ChatItem::UserText{"p1", "go", std::string("L1"), {}, {}}),
                        ChatItem(ChatItem::AgentText{"a1", "first", false}),
                        ChatItem(ChatItem::AgentText{"t1", "thinking", true}),
                        ChatItem(ChatItem::AgentText{"a2", "second", false})});
    // Four items become two rows: the thinking text is skipped and "second" replaces "first", so
    // the agent row carries the source a2.
    ASSERT_EQ(turn.messages.size(), 2u);
    EXPECT_EQ(turn.messages[0], (SessionWindowMessage{0, MessageKind::user, "go", "L1", "p1"}));
    EXPECT_EQ(turn.messages[1], (SessionWindowMessage{1, MessageKind::agent, "second", std::nullopt, "a2"}));
    EXPECT_EQ(turn.completedThrough, std::nullopt);
}

} // namespace
} // namespace zentrova::app
