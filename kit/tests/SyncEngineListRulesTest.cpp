// The session list's pure rules: the cursor a page offers, what a saved list restores to and which
// records a save writes, the author of a row, how an incoming record meets the stored one, and the
// newest conversations and exempt sessions.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Models/AgentState.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/SessionListRules.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using ListRulesKind = SessionListRules::Arrival::Kind;
using ListRulesRecency = SessionListRules::Recency;

// Checks the list rules as plain functions of their arguments, with no relay, engine or clock.
// Small helpers build the input, namely records with a chosen time and key, key texts of a chosen
// kind, and rows sealed under one fixed key. Sealing and opening each build their own crypto
// object from that key, so they match without sharing state. The larger rules are tables of cases
// where neighbouring rows differ in little, so a failing row points at the condition that decided
// it.
SessionCrypto listRulesCrypto() {
    return SessionCrypto(std::make_shared<const DataKeySessionEncryptor>(platform::Bytes(32, 9)));
}

// Seals the text as it is, without checking that it is JSON, so a test can put malformed content
// behind valid encryption. The sequence number also fills the row's last two fields.
SessionMessage listRulesSealedRow(const std::string& id, std::int64_t seq, const std::string& plain) {
    auto bytes = listRulesCrypto().encryptor()->encrypt(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    return {id, seq, std::nullopt, {"encrypted", Base64Coding::encode(bytes)}, seq, seq};
}

// The first byte sets the kind of key and the rest is filler, so two texts of one kind differ only
// by length. The size must be at least 1, because the first byte is written without a check.
std::string listRulesKeyText(std::size_t size, std::uint8_t first) {
    platform::Bytes bytes(size, 7);
    bytes[0] = first;
    return Base64Coding::encode(bytes);
}

// Passing no key makes a record without a data key of its own, which the arrival cases call
// legacy.
Session listRulesRecord(const std::string& id, std::int64_t updatedAt, std::optional<std::string> key) {
    Session s;
    s.id = id;
    s.updatedAt = updatedAt;
    s.dataEncryptionKey = std::move(key);
    return s;
}

TEST(SyncEngineListRulesTest, APageOffersTheRelayClockElseItsNewestChangeLessTenSeconds) {
    using Clock = std::chrono::system_clock;
    // The newest change is deliberately not first. Without a clock the result is 80'000 - 10'000 =
    // 70'000, where a rule reading only the first record would give 40'000. With a clock of
    // 1'000'000 the page's times do not matter.
    std::vector<Session> page{listRulesRecord("a", 50'000, {}), listRulesRecord("b", 80'000, {})};
    EXPECT_EQ(
        SessionListRules::candidateCursor(page, Clock::time_point(std::chrono::milliseconds(1'000'000))),
        990'000);
    EXPECT_EQ(SessionListRules::candidateCursor(page, std::nullopt), 70'000);
    // With neither a clock nor a record there is nothing to derive a cursor from, so the page
    // offers none.
    EXPECT_EQ(SessionListRules::candidateCursor({}, std::nullopt), std::nullopt);
}

// The change cursor 5 survives in every row. A next-page cursor of another form, such as "c_30",
// is dropped and takes the complete flag with it, so a list saved as complete restores as
// incomplete. With no page cursor, or with one of the "cursor_v2_" form, the flag is kept as
// saved.
TEST(SyncEngineListRulesTest, ASavedListRestoresOnlyActivityPageCursors) {
    struct Case {
        bool complete;
        std::optional<std::string> next;
        SessionListRules::ListState want;
    } cases[] = {
        {true, std::nullopt, {5, true, std::nullopt}},
        {true, "c_30", {5, false, std::nullopt}},
        {false, "c_30", {5, false, std::nullopt}},
        {false, "cursor_v2_30", {5, false, "cursor_v2_30"}},
        {true, "cursor_v2_30", {5, true, "cursor_v2_30"}},
    };
    for (const auto& k : cases) {
        PersistedSessionRecords saved;
        saved.cursor = 5;
        saved.complete = k.complete;
        saved.nextPageCursor = k.next;
        EXPECT_EQ(SessionListRules::restoredState(saved), k.want) << k.next.value_or("none") << k.complete;
    }
}

TEST(SyncEngineListRulesTest, ASaveWritesHeldAndUnappliedRecordsWithoutPurgedOnesIdDescending) {
    // Id b is in both sources with different times, p is held but purged, and a and c exist only
    // among the unapplied records. The result is c, b, a.
    std::map<std::string, Session> held{{"b", listRulesRecord("b", 2, {})},
                                        {"p", listRulesRecord("p", 1, {})}};
    PersistedSessionRecords unapplied;
    unapplied.records = {listRulesRecord("b", 99, {}), listRulesRecord("c", 1, {}),
                         listRulesRecord("a", 1, {})};
    auto saved = SessionListRules::recordsToSave(held, &unapplied, {"p"});
    std::vector<std::string> ids;
    for (const auto& s : saved)
        ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "b", "a"}));
    // Being held decides, not age, for the unapplied b has the later time 99 and still loses to
    // the held one with 2.
    EXPECT_EQ(saved[1].updatedAt, 2) << "the held record wins over the unapplied one";
    // A null pointer means there are no unapplied records. With nothing purged either, both held
    // records are written, p included.
    EXPECT_EQ(SessionListRules::recordsToSave(held, nullptr, {}).size(), 2u);
}

// The first two rows carry the same text as a later row that counts as the user's, so there the
// sequence number 0 and the "kxh-" id decide before the role is looked at. For the role "session"
// the sender decides, with "cli" meaning the machine and "phone" or no sender the user. Text that
// is not a JSON object, has no role or cannot be opened stays undetermined instead of being given
// to either side.
TEST(SyncEngineListRulesTest, RowsAreAttributedToTheirAuthor) {
    struct Case {
        SessionMessage row;
        RowAuthor want;
    } cases[] = {
        {listRulesSealedRow("m", 0, R"({"role":"user"})"), RowAuthor::machine},
        {listRulesSealedRow("kxh-3-abc-0", 4, R"({"role":"user"})"), RowAuthor::machine},
        {listRulesSealedRow("m", 1, R"({"role":"agent"})"), RowAuthor::machine},
        {listRulesSealedRow("m", 1, R"({"role":"session","meta":{"sentFrom":"cli"}})"), RowAuthor::machine},
        {listRulesSealedRow("m", 1, R"({"role":"session","meta":{"sentFrom":"phone"}})"), RowAuthor::user},
        {listRulesSealedRow("m", 1, R"({"role":"session"})"), RowAuthor::user},
        {listRulesSealedRow("m", 1, R"({"role":"user"})"), RowAuthor::user},
        {listRulesSealedRow("m", 1, R"({"content":"no role"})"), RowAuthor::undetermined},
        {listRulesSealedRow("m", 1, R"(["role"])"), RowAuthor::undetermined},
        {listRulesSealedRow("m", 1, "not json"), RowAuthor::undetermined},
        {SessionMessage{"m", 1, std::nullopt, {"encrypted", "AAAA"}, 1, 1}, RowAuthor::undetermined},
    };
    auto crypto = listRulesCrypto();
    for (const auto& k : cases)
        EXPECT_EQ(SessionListRules::rowAuthor(k.row, crypto), k.want) << k.row.id << " seq " << k.row.seq;
}

// An equal key merges whatever the times, as 1 against 9 shows. A different key replaces the
// stored record only if the incoming one is at least as new, so 5 against 5 is taken and 4 against
// 5 is skipped. Tombstones and derived keys come before that age rule. A stored tombstone keeps
// out even a newer record, and an incoming one wins although older.
TEST(SyncEngineListRulesTest, AnIncomingRecordMeetsTheStoredOneByKeyAndAge) {
    auto wrapped = listRulesKeyText(80, 0x00);
    auto wrapped2 = listRulesKeyText(90, 0x00);
    // A stored derived key is not replaced by a wrapped key or by none, even when the incoming
    // record is newer, 9 against 1. A key starting with 0x03 does replace it.
    auto derived = listRulesKeyText(18, 0x02);
    auto tombstone = listRulesKeyText(1, 0xff);
    struct Case {
        const char* what;
        std::optional<Session> stored;
        Session incoming;
        bool purged = false;
        // Repair lifts only the age rule. It lets time 4 replace time 5 under another key, but it
        // does not bring back a session whose stored record is a tombstone.
        bool repair = false;
        // The flag beside the kind is true exactly in the rows where the incoming record replaces
        // a stored one under a different key. A new record is taken with false.
        SessionListRules::Arrival want;
    } cases[] = {
        {"new", std::nullopt, listRulesRecord("s", 1, wrapped), false, false, {ListRulesKind::take, false}},
        {"purged", std::nullopt, listRulesRecord("s", 1, wrapped), true, false, {ListRulesKind::skip, false}},
        {"same key",
         listRulesRecord("s", 9, wrapped),
         listRulesRecord("s", 1, wrapped),
         false,
         false,
         {ListRulesKind::merge, false}},
        {"both legacy",
         listRulesRecord("s", 9, {}),
         listRulesRecord("s", 1, {}),
         false,
         false,
         {ListRulesKind::merge, false}},
        {"other key, same time",
         listRulesRecord("s", 5, wrapped),
         listRulesRecord("s", 5, wrapped2),
         false,
         false,
         {ListRulesKind::take, true}},
        {"other key, older",
         listRulesRecord("s", 5, wrapped),
         listRulesRecord("s", 4, wrapped2),
         false,
         false,
         {ListRulesKind::skip, false}},
        {"other key, older, repair",
         listRulesRecord("s", 5, wrapped),
         listRulesRecord("s", 4, wrapped2),
         false,
         true,
         {ListRulesKind::take, true}},
        {"stored tombstone",
         listRulesRecord("s", 1, tombstone),
         listRulesRecord("s", 9, wrapped),
         false,
         true,
         {ListRulesKind::skip, false}},
        {"incoming tombstone, older",
         listRulesRecord("s", 9, wrapped),
         listRulesRecord("s", 1, tombstone),
         false,
         false,
         {ListRulesKind::take, true}},
        {"wrapped against derived",
         listRulesRecord("s", 1, derived),
         listRulesRecord("s", 9, wrapped),
         false,
         false,
         {ListRulesKind::skip, false}},
        {"none against derived",
         listRulesRecord("s", 1, derived),
         listRulesRecord("s", 9, {}),
         false,
         false,
         {ListRulesKind::skip, false}},
        {"derived against derived",
         listRulesRecord("s", 1, derived),
         listRulesRecord("s", 9, listRulesKeyText(18, 0x02) + ""),
         false,
         false,
         {ListRulesKind::merge, false}},
        {"other version against derived",
         listRulesRecord("s", 1, derived),
         listRulesRecord("s", 9, listRulesKeyText(20, 0x03)),
         false,
         false,
         {ListRulesKind::take, true}},
    };
    // A null pointer stands for having no stored record. Otherwise the pointer refers into the
    // case itself, which outlives the call.
    for (const auto& k : cases)
        EXPECT_EQ(SessionListRules::arrival(k.incoming, k.stored ? &*k.stored : nullptr, k.purged, k.repair),
                  k.want)
            << k.what;
}

TEST(SyncEngineListRulesTest, IdsAreDeduplicatedAndCutIntoBatches) {
    // The first occurrence keeps its place and blanks are dropped, so b stays ahead of a.
    EXPECT_EQ(SessionListRules::uniqueIDs({"b", "", "a", "b", "c", "a"}),
              (std::vector<std::string>{"b", "a", "c"}));
    std::vector<std::string> ids;
    for (int i = 0; i < 250; ++i)
        ids.push_back("s" + std::to_string(i));
    // The ids keep their order across the cuts, s0 to s99, s100 to s199 and s200 to s249. The last
    // batch is simply shorter.
    auto batches = SessionListRules::batches(ids, 100);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 100u);
    EXPECT_EQ(batches[1].front(), "s100");
    EXPECT_EQ(batches[2].size(), 50u);
    // No ids give no batches at all, not one empty batch.
    EXPECT_TRUE(SessionListRules::batches({}, 100).empty());
}

TEST(SyncEngineListRulesTest, ASessionWaitsWhileARequestOrQuestionIsOpen) {
    AgentState state;
    EXPECT_FALSE(SessionListRules::hasPendingAttention(nullptr));
    EXPECT_FALSE(SessionListRules::hasPendingAttention(&state));
    // r1 is listed both as requested and as completed, so it counts as answered. Adding r2 to the
    // requests alone is what makes the session wait.
    state.requests = std::map<std::string, AgentPermissionRequest>{{"r1", {}}};
    state.completedRequests = std::map<std::string, CompletedAgentPermissionRequest>{{"r1", {}}};
    EXPECT_FALSE(SessionListRules::hasPendingAttention(&state));
    (*state.requests)["r2"] = {};
    EXPECT_TRUE(SessionListRules::hasPendingAttention(&state));
    AgentState asking;
    // An open communication is enough by itself, even with no permission requests in the state.
    asking.communications = std::map<std::string, AgentCommunication>{{"q", {}}};
    EXPECT_TRUE(SessionListRules::hasPendingAttention(&asking));
}

// The excluded c39 does not use up a place. The 30 conversations are c40 and c38 down to c10,
// which is why c10 is in and c9 is out. Together with old-of-40 they make 31 sessions.
TEST(SyncEngineListRulesTest, TheTopHoldsEverySessionOfTheThirtyNewestConversations) {
    std::vector<ListRulesRecency> sessions;
    for (int i = 1; i <= 40; ++i)
        sessions.push_back({"c" + std::to_string(i), i * 100});
    // An old session continuing the newest conversation belongs to it; one continuing the oldest does not.
    sessions.push_back({"old-of-40", 1});
    sessions.push_back({"old-of-1", 2});
    std::map<std::string, std::string> links{{"old-of-40", "c40"}, {"old-of-1", "c1"}};
    // Answers which older session the given one continues. No value ends the walk and makes that
    // session the root of its conversation.
    auto continues = [&](const std::string& id) -> std::optional<std::string> {
        auto it = links.find(id);
        return it == links.end() ? std::nullopt : std::optional(it->second);
    };
    auto top = SessionListRules::topConversationSessionIDs(sessions, continues, {"c39"});
    EXPECT_EQ(top.size(), 31u);
    EXPECT_TRUE(top.contains("old-of-40"));
    EXPECT_FALSE(top.contains("old-of-1"));
    EXPECT_FALSE(top.contains("c39")) << "excluded";
    EXPECT_TRUE(top.contains("c10"));
    EXPECT_FALSE(top.contains("c9"));
}

TEST(SyncEngineListRulesTest, ChainWalksStopAtALoopAndAfterThirtyTwoLinks) {
    // A loop a -> b -> a roots at b; a chain of 40 links roots 32 links up, so its head stays apart.
    std::map<std::string, std::string> links{{"a", "b"}, {"b", "a"}};
    // Links l0 to l1 and so on up to l40, which continues nothing. From l0 the limit of 32 links
    // is reached at l32, while l32 itself is only 8 links from the end and gets to l40.
    for (int i = 0; i < 40; ++i)
        links["l" + std::to_string(i)] = "l" + std::to_string(i + 1);
    auto continues = [&](const std::string& id) -> std::optional<std::string> {
        auto it = links.find(id);
        return it == links.end() ? std::nullopt : std::optional(it->second);
    };
    // The times put both parts of the long chain first (10 and 9), then the 28 x sessions (5),
    // then the loop (2) and last "late" (0). The cut after 30 conversations thus falls just before
    // the loop.
    std::vector<ListRulesRecency> sessions{{"a", 2}, {"b", 1}, {"l0", 10}, {"l32", 9}, {"l40", 8}};
    for (int i = 0; i < 28; ++i)
        sessions.push_back({"x" + std::to_string(i), 5});
    sessions.push_back({"late", 0});
    auto top = SessionListRules::topConversationSessionIDs(sessions, continues, {});
    // l0 roots 32 links up at l32 and so stays apart from l32 and l40 (rooted at l40); with the 28 x's
    // that makes 30 conversations, and the loop a <-> b would be the 31st.
    EXPECT_EQ(top.size(), 31u);
    EXPECT_TRUE(top.contains("l0"));
    EXPECT_TRUE(top.contains("l40"));
    EXPECT_FALSE(top.contains("a"));
    EXPECT_FALSE(top.contains("b"));
    EXPECT_FALSE(top.contains("late"));
}

TEST(SyncEngineListRulesTest, ExemptSessionsAreTheWaitingThenThePinnedAtMostFifty) {
    std::vector<ListRulesRecency> pinned;
    // The time grows with the number, so the newest pinned session is p159. The limit of 50 then
    // ends at p110 and drops the ten oldest.
    for (int i = 0; i < 60; ++i)
        pinned.push_back({"p" + std::to_string(100 + i), i});
    auto only = SessionListRules::exemptSessionIDs({}, pinned, {});
    ASSERT_EQ(only.size(), 50u);
    EXPECT_EQ(only.front(), "p159");
    EXPECT_EQ(only.back(), "p110");

    std::vector<ListRulesRecency> waiting{{"w1", 5}, {"p150", 50}, {"gone", 900}};
    // Waiting sessions come first, newest first among themselves, so w1 with time 5 precedes p158
    // with time 58. The excluded "gone" is left out in spite of the latest time, and p159 is left
    // out of the pinned ones.
    auto mixed = SessionListRules::exemptSessionIDs(waiting, pinned, {"gone", "p159"});
    ASSERT_EQ(mixed.size(), 50u);
    EXPECT_EQ(mixed[0], "p150");
    EXPECT_EQ(mixed[1], "w1");
    EXPECT_EQ(mixed[2], "p158");
    // p150 is both waiting and pinned and must take one place only, the earlier one. Two waiting
    // sessions then leave room for 48 pinned ones.
    EXPECT_EQ(std::count(mixed.begin(), mixed.end(), "p150"), 1);
    EXPECT_EQ(std::count(mixed.begin(), mixed.end(), "gone"), 0);
}

} // namespace
} // namespace zentrova::kit
