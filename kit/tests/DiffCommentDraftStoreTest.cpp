/*
 * Checks the store that keeps a session's draft comments in one JSON document shared by all
 * sessions under a single defaults key. The tests change drafts through the store and then look
 * both at what it returns and at the document itself, or plant a document first and see what the
 * store makes of it. A change rewrites the whole document, so they also check that other sessions'
 * drafts survive and that a call changing nothing leaves the bytes alone.
 */
#include "kit/Comments/DiffCommentDraftStore.hpp"

#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace zentrova::kit;
using zentrova::platform::DefaultsValue;
using zentrova::platform::Json;
using zentrova::platform::SystemDefaultsStore;

namespace {

const DiffCommentScope draftStoreScope{
    .accountID = "acct", .serverURL = "https://relay.example.invalid", .machineID = "m1", .workspace = "/w"};

// The text is made from the id, which the tests rely on: "note a" is what draft a already says, so
// setting it again is no change.
DiffComment draftStoreComment(const std::string& id, std::string path = "src/a.c") {
    return DiffComment::make(std::move(path), DiffSide::new_, 1, 1, "note " + id, {"x"}, "rev", id, 0);
}

// Both ends are included: (1, 100) gives c1 to c100.
std::vector<DiffComment> draftStoreComments(int first, int last) {
    std::vector<DiffComment> out;
    for (int i = first; i <= last; ++i)
        out.push_back(draftStoreComment("c" + std::to_string(i)));
    return out;
}

std::vector<std::string> draftIDs(const std::vector<DiffCommentDraft>& drafts) {
    std::vector<std::string> ids;
    for (const auto& d : drafts)
        ids.push_back(d.id());
    return ids;
}

// A defaults store in a temporary folder of its own. dir has to come first because defaults is
// built from its path.
struct DraftStoreFolder {
    zentrova::testing::TempDir dir{"drafts"};
    SystemDefaultsStore defaults{dir.path(), "app"};

    std::optional<Json> storedDocument() const {
        const auto data = defaults.dataValue(DiffCommentDraftStore::defaultsKey);
        if (!data)
            return std::nullopt;
        return Json::parse(std::string(data->begin(), data->end()));
    }
    // Writes the bytes past the draft store, so a test can plant a document the store would never
    // write, or one that is not JSON at all.
    void storeText(const std::string& text) {
        defaults.set(DiffCommentDraftStore::defaultsKey,
                     DefaultsValue(DefaultsValue::Data(text.begin(), text.end())));
    }
    std::string storageKey(const std::string& session) const {
        return DiffCommentSessionKey{draftStoreScope, session}.storageKey();
    }
};

} // namespace

TEST(DiffCommentDraftStoreTest, ChangesReportWhetherTheyChangedAndWriteOnlyThen) {
    DraftStoreFolder folder;
    DiffCommentDraftStore store(draftStoreScope, "s1", folder.defaults);
    EXPECT_TRUE(store.add(draftStoreComment("a"), true));
    const auto written = folder.storedDocument();
    ASSERT_TRUE(written);
    EXPECT_EQ((*written)["v"], 1);
    // Scope fields and session id are joined by the 0x1f character. A hex escape takes in every
    // hex digit after it, so a part starting with a to f or a digit would need its literal split
    // here.
    EXPECT_TRUE((*written)["sessions"].contains("acct\x1fhttps://relay.example.invalid\x1fm1\x1f/w\x1fs1"));

    // Each no-op leaves the stored bytes as they were: put a marker document there and see it stay.
    folder.storeText(folder.storedDocument()->dump());
    const auto before = folder.defaults.dataValue(DiffCommentDraftStore::defaultsKey);
    // Adding a known id changes nothing, not even the selection: draft a stays selected and is
    // still pending further down.
    EXPECT_FALSE(store.add(draftStoreComment("a"), false));
    EXPECT_FALSE(store.setSelected(true, "a"));
    EXPECT_FALSE(store.updateText("note a", "a"));
    EXPECT_FALSE(store.setSelected(true, "missing"));
    EXPECT_FALSE(store.remove("missing"));
    EXPECT_EQ(store.markSent({}, "m0"), 0);
    EXPECT_EQ(store.add(std::vector<DiffComment>{draftStoreComment("a")}, true), 0);
    // Clearing a session that has no drafts must not write either.
    DiffCommentDraftStore(draftStoreScope, "other", folder.defaults).clear();
    EXPECT_EQ(folder.defaults.dataValue(DiffCommentDraftStore::defaultsKey), before);

    // The repeated b counts once, so the result is 2. The list comes back in the order of adding.
    EXPECT_EQ(store.add({draftStoreComment("b"), draftStoreComment("c"), draftStoreComment("b")}, false), 2);
    EXPECT_EQ(draftIDs(store.drafts()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(draftIDs(store.pendingDrafts()), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(store.setSelected(true, "b"));
    EXPECT_EQ(store.pendingCount(), 2);
    // Counts only drafts that were not sent before. The second call finds none and leaves m1 in
    // place.
    EXPECT_EQ(store.markSent({"a", "b"}, "m1"), 2);
    EXPECT_EQ(store.markSent({"a", "b"}, "m2"), 0);
    EXPECT_EQ(store.drafts()[0].sentLocalId, "m1");
    EXPECT_EQ(store.pendingCount(), 0);
    // Pending means selected and not yet sent. Sending keeps the selection flag but freezes it,
    // while the text can still be edited.
    EXPECT_TRUE(store.drafts()[0].isSelected);
    EXPECT_FALSE(store.setSelected(false, "a"));
    EXPECT_TRUE(store.updateText("edited", "a"));
    EXPECT_EQ(store.drafts()[0].comment.text, "edited");
    EXPECT_TRUE(store.contains("c"));
    EXPECT_EQ(store.count(), 3);

    for (const char* id : {"a", "b", "c"})
        EXPECT_TRUE(store.remove(id));
    // Removing the last draft leaves the session with an empty list. Only clear() takes its key
    // out of the document.
    EXPECT_EQ((*folder.storedDocument())["sessions"][folder.storageKey("s1")], Json::array());
    store.clear();
    EXPECT_FALSE((*folder.storedDocument())["sessions"].contains(folder.storageKey("s1")));
}

TEST(DiffCommentDraftStoreTest, PruningKeepsTheNewestAndDropsSentFirst) {
    DraftStoreFolder folder;
    DiffCommentDraftStore store(draftStoreScope, "s", folder.defaults);
    EXPECT_EQ(store.add(draftStoreComments(1, 100), false), 100);
    // The limit is 100 drafts for a session, so the 101st pushes out the oldest, c1.
    EXPECT_TRUE(store.add(draftStoreComment("c101"), false));
    auto ids = draftIDs(store.drafts());
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_EQ(ids.front(), "c2");
    EXPECT_EQ(ids.back(), "c101");

    // With c11 sent, the next add makes 101 again, and now the sent draft goes although c2 is
    // older.
    EXPECT_EQ(store.markSent({"c11"}, "m"), 1);
    EXPECT_TRUE(store.add(draftStoreComment("c102"), false));
    ids = draftIDs(store.drafts());
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_EQ(ids.front(), "c2");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "c11"), 0);

    DiffCommentDraftStore fresh(draftStoreScope, "t", folder.defaults);
    // The result counts what was added before pruning. Of the 150, the 50 oldest are then dropped,
    // which leaves c51 to c150.
    EXPECT_EQ(fresh.add(draftStoreComments(1, 150), true), 150);
    ids = draftIDs(fresh.drafts());
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_EQ(ids.front(), "c51");
}

TEST(DiffCommentDraftStoreTest, ReadingSanitisesDraftByDraft) {
    DraftStoreFolder folder;
    const auto draft = [](const std::string& id, const std::string& path) {
        return DiffCommentDraft{
            .comment = draftStoreComment(id, path), .isSelected = true, .sentLocalId = std::nullopt}
            .encode();
    };
    Json broken = draft("lacks", "p");
    broken.erase("isSelected");
    Json badSide = draft("side", "p");
    badSide["comment"]["side"] = "left";
    // In s1 the first a and c survive: the second a repeats an id, b has an empty path and broken
    // lacks a field. In s2 an unknown side drops one draft but not its neighbour. Neither version
    // 7 nor the malformed s3 stops the others from being read.
    Json document{{"v", 7},
                  {"sessions",
                   {{folder.storageKey("s1"),
                     {draft("a", "p"), draft("a", "q"), draft("b", ""), broken, draft("c", "p")}},
                    {folder.storageKey("s2"), {badSide, draft("z", "p")}},
                    {folder.storageKey("s3"), "not a list"}}}};
    folder.storeText(document.dump());
    DiffCommentDraftStore s1(draftStoreScope, "s1", folder.defaults);
    DiffCommentDraftStore s2(draftStoreScope, "s2", folder.defaults);
    EXPECT_EQ(draftIDs(s1.drafts()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(s1.drafts()[0].comment.path, "p");
    EXPECT_EQ(draftIDs(s2.drafts()), (std::vector<std::string>{"z"}));

    // Reads never write; the next change writes the cleaned document with "v" 1 and keeps the other
    // sessions' drafts.
    EXPECT_EQ(*folder.storedDocument(), document);
    EXPECT_TRUE(s2.add(draftStoreComment("y"), false));
    const auto rewritten = *folder.storedDocument();
    EXPECT_EQ(rewritten["v"], 1);
    // The change was made in s2, yet s1's five entries are down to the two usable ones, because
    // the write covers the whole document.
    EXPECT_EQ(rewritten["sessions"][folder.storageKey("s1")].size(), 2u);
    EXPECT_EQ(draftIDs(s1.drafts()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(draftIDs(s2.drafts()), (std::vector<std::string>{"z", "y"}));
    // Dropping bad drafts does not make the document unreadable, so nothing is set aside.
    EXPECT_FALSE(folder.defaults.hasValue(DiffCommentDraftStore::unreadableKey));
}

TEST(DiffCommentDraftStoreTest, UnreadableValueIsKeptAsideBeforeTheNextWrite) {
    // Three ways to be unreadable as a whole: not JSON, not an object, and an object without
    // sessions.
    for (const std::string& stored :
         {std::string("{not json"), std::string("[1,2]"), std::string(R"({"v":1})")}) {
        DraftStoreFolder folder;
        folder.storeText(stored);
        DiffCommentDraftStore store(draftStoreScope, "s", folder.defaults);
        EXPECT_TRUE(store.drafts().empty());
        // Reading alone moves nothing. The old bytes are set aside only when a change is about to
        // overwrite them, and then exactly as they were.
        EXPECT_FALSE(folder.defaults.hasValue(DiffCommentDraftStore::unreadableKey));
        EXPECT_TRUE(store.add(draftStoreComment("a"), true));
        EXPECT_EQ(folder.defaults.dataValue(DiffCommentDraftStore::unreadableKey),
                  DefaultsValue::Data(stored.begin(), stored.end()))
            << stored;
        EXPECT_EQ(draftIDs(store.drafts()), std::vector<std::string>{"a"});
    }
    // A data value is required: a string under the key reads as no document and is not kept aside.
    DraftStoreFolder folder;
    folder.defaults.set(DiffCommentDraftStore::defaultsKey, DefaultsValue("text"));
    DiffCommentDraftStore store(draftStoreScope, "s", folder.defaults);
    EXPECT_TRUE(store.drafts().empty());
}

TEST(DiffCommentDraftStoreTest, TwoThreadsChangingTwoSessionsKeepBoth) {
    DraftStoreFolder folder;
    // Both stores write the same document through the same defaults. If their read, change and
    // write steps could interleave, one thread would put back a document without the other's
    // latest draft.
    DiffCommentDraftStore first(draftStoreScope, "one", folder.defaults);
    DiffCommentDraftStore second(draftStoreScope, "two", folder.defaults);
    const auto fill = [](DiffCommentDraftStore& store) {
        // 40 drafts stay below the limit of 100, so none is pruned. The even numbers are selected,
        // which makes 20 pending.
        for (int i = 0; i < 40; ++i)
            store.add(draftStoreComment("c" + std::to_string(i)), i % 2 == 0);
    };
    std::thread a(fill, std::ref(first));
    std::thread b(fill, std::ref(second));
    a.join();
    b.join();
    EXPECT_EQ(first.count(), 40);
    EXPECT_EQ(second.count(), 40);
    EXPECT_EQ(first.pendingCount(), 20);
    // The file on disk holds both as well.
    SystemDefaultsStore reread(folder.dir.path(), "app");
    EXPECT_EQ(DiffCommentDraftStore(draftStoreScope, "one", reread).count(), 40);
    EXPECT_EQ(DiffCommentDraftStore(draftStoreScope, "two", reread).count(), 40);
}

TEST(DiffCommentDraftStoreTest, SessionKeys) {
    const DiffCommentSessionKey key{draftStoreScope, "s"};
    EXPECT_EQ(key.storageKey(), std::string("acct\x1f") + "https://relay.example.invalid\x1fm1\x1f/w\x1fs");
    EXPECT_EQ(DiffCommentSessionKey::decode(key.encode()), key);
    auto other = key;
    // One differing field inside the nested scope is enough to change both equality and hash.
    other.scope.workspace = "/v";
    EXPECT_NE(other, key);
    EXPECT_NE(other.hash(), key.hash());
    // A key without its scope is an error and is not filled in with defaults.
    EXPECT_ANY_THROW(DiffCommentSessionKey::decode(Json::parse(R"({"sessionID":"s"})")));
}
