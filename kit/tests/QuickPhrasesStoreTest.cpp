/*
 * Runs the quick phrase store over defaults held in memory and checks both the phrases it returns
 * and the document it leaves behind. A test puts a document under the store's key, builds a store
 * over it, acts, and then compares the phrases, the stored document and the number of writes. The
 * fixture's own setup passes through the same counting defaults, so its helpers put the counter
 * back to zero before the part under test. The JSON form of the document is checked separately at
 * the end.
 */
#include "kit/Prefs/QuickPhrasesStore.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace zentrova::kit;
using zentrova::platform::DefaultsValue;

namespace {

/// In-memory defaults that count the writes.
class CountingDefaults final : public zentrova::platform::DefaultsStore {
public:
    int writes = 0;

    std::optional<DefaultsValue> value(std::string_view key) const override { return inner_.value(key); }
    void set(std::string_view key, DefaultsValue value) override {
        ++writes;
        inner_.set(key, std::move(value));
    }
    // Removals are passed on uncounted, so the counter stands for set calls alone.
    void remove(std::string_view key) override { inner_.remove(key); }
    std::vector<std::string> keys() const override { return inner_.keys(); }

private:
    zentrova::platform::InMemoryDefaultsStore inner_;
};

QuickPhrase phrase(std::string id, std::string text = "t", std::vector<std::string> agents = {}) {
    return QuickPhrase{.id = std::move(id), .text = std::move(text), .agentIDs = std::move(agents)};
}

std::vector<std::string> ids(const std::vector<QuickPhrase>& phrases) {
    std::vector<std::string> out;
    for (const auto& p : phrases)
        out.push_back(p.id);
    return out;
}

bool isUpperCaseUUID(const std::string& id) {
    // The whole id has to fit the pattern, so lower-case digits or extra characters fail. Being
    // static, the expression is built once.
    static const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    return std::regex_match(id, uuid);
}

class QuickPhrasesStoreTest : public ::testing::Test {
protected:
    void storeText(const std::string& text) {
        defaults.set(QuickPhrasesStore::defaultsKey,
                     DefaultsValue(DefaultsValue::Data(text.begin(), text.end())));
        defaults.writes = 0;
    }
    void storeList(const std::vector<QuickPhrase>& phrases, std::int64_t v = 1) {
        storeText(QuickPhrasesDocument{.v = v, .phrases = phrases}.json());
    }
    QuickPhrasesDocument stored() const {
        // Needs data under the key, because the optional is read without a check; call it after
        // something was stored.
        const auto data = defaults.dataValue(QuickPhrasesStore::defaultsKey);
        return QuickPhrasesDocument::fromJSON(std::string(data->begin(), data->end()));
    }
    /// A store over a list of the given ids, the writes of loading it not counted.
    std::unique_ptr<QuickPhrasesStore> storeOf(const std::vector<std::string>& phraseIDs) {
        std::vector<QuickPhrase> list;
        for (const auto& id : phraseIDs)
            list.push_back(phrase(id));
        storeList(list);
        // The store keeps working on the fixture's defaults, so it must not outlive the fixture.
        auto store = std::make_unique<QuickPhrasesStore>(defaults);
        defaults.writes = 0;
        return store;
    }

    CountingDefaults defaults;
};

} // namespace

TEST_F(QuickPhrasesStoreTest, FirstStartSeedsTheBuiltInPhrases) {
    QuickPhrasesStore store(defaults);
    const std::vector<std::string> expectedIDs = {"builtin.continue", "builtin.test", "builtin.commit",
                                                  "builtin.explain", "builtin.stop"};
    EXPECT_EQ(ids(store.phrases()), expectedIDs);
    EXPECT_EQ(store.phrase("builtin.test")->text, KitResources::tr("跑一下测试"));
    for (const auto& p : store.phrases())
        EXPECT_TRUE(p.isForAllAgents());
    // The constructor saves the seeded list itself, in a single write.
    EXPECT_EQ(defaults.writes, 1);
    EXPECT_EQ(stored().phrases, store.phrases());

    // Every built-in text has its English wording.
    for (const std::string key : {"继续", "跑一下测试", "提交代码", "解释一下", "停一下先别改"})
        EXPECT_NE(KitResources::tr(zentrova::domain::ZVLanguage::en, key), key);

    // Unreadable data (one bad phrase spoils it) is replaced the same way; an empty list stays empty.
    storeText(R"({"v":1,"phrases":[{"id":"a","text":"x","agentIDs":[]},{"id":"b","text":"y"}]})");
    // Phrase "b" has no agentIDs, which fails the decoding of the whole document, the good phrase
    // "a" included.
    EXPECT_EQ(ids(QuickPhrasesStore(defaults).phrases()), expectedIDs);
    EXPECT_EQ(defaults.writes, 1);
    storeList({});
    EXPECT_EQ(QuickPhrasesStore(defaults).count(), 0u);
    EXPECT_EQ(defaults.writes, 0);
}

TEST_F(QuickPhrasesStoreTest, LoadingSanitisesAndWritesBackOnlyWhatChanged) {
    std::vector<QuickPhrase> fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen.push_back(phrase("p" + std::to_string(i)));
    storeList(fifteen);
    // The limit holds on loading too: fifteen stored phrases become twelve, and the shortened list
    // is saved in one write.
    EXPECT_EQ(QuickPhrasesStore(defaults).count(), 12u);
    EXPECT_EQ(stored().phrases.size(), 12u);
    EXPECT_EQ(defaults.writes, 1);

    // Five entries shrink to three. The first of a repeated id wins, an empty id is replaced by a
    // new UUID, and a phrase with blank text is dropped. Texts are trimmed; agent ids are trimmed,
    // lower-cased and freed of empties and repeats, so the four given for "x" become "claude" and
    // "codex".
    storeList({phrase("dup", "first"), phrase("dup", "second"), phrase("", "fresh"), phrase("blank", " \n "),
               phrase("x", "  padded\n", {" Claude", "claude", "", "CODEX"})});
    const auto loaded = QuickPhrasesStore(defaults).phrases();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0], phrase("dup", "first"));
    EXPECT_TRUE(isUpperCaseUUID(loaded[1].id)) << loaded[1].id;
    EXPECT_EQ(loaded[1].text, "fresh");
    EXPECT_EQ(loaded[2], phrase("x", "padded", {"claude", "codex"}));
    EXPECT_EQ(stored().phrases, loaded);

    storeList({phrase("a")}, 2);
    // The braces matter: with parentheses this statement would declare a variable named defaults
    // instead of building a store over the fixture's.
    QuickPhrasesStore{defaults};
    // The phrases needed no cleaning here, so the version alone, 2 instead of 1, causes the
    // rewrite.
    EXPECT_EQ(stored().v, 1);

    storeList({phrase("a"), phrase("b", "b", {"kimi"})});
    QuickPhrasesStore{defaults};
    // A clean list in the current version is loaded without a write.
    EXPECT_EQ(defaults.writes, 0);
}

TEST_F(QuickPhrasesStoreTest, AddCleansAndRespectsTheLimit) {
    auto store = storeOf({});
    EXPECT_EQ(store->add("  \t\n "), std::nullopt);
    EXPECT_EQ(defaults.writes, 0);

    // Text and agents are cleaned by the same rules as on loading.
    const auto added = store->add("\n  word \n", {" Claude", "claude", "", "CODEX"});
    ASSERT_TRUE(added);
    EXPECT_EQ(added->text, "word");
    EXPECT_EQ(added->agentIDs, (std::vector<std::string>{"claude", "codex"}));
    EXPECT_TRUE(isUpperCaseUUID(added->id));
    EXPECT_EQ(stored().phrases, std::vector<QuickPhrase>{*added});

    // Starts at the one phrase already present, so the loop ends exactly at the limit and the next
    // add is the first beyond it.
    for (std::size_t i = store->count(); i < QuickPhrasesStore::maxPhrases; ++i)
        ASSERT_TRUE(store->add("p" + std::to_string(i)));
    EXPECT_EQ(store->add("one too many"), std::nullopt);
    // The first removal frees a place for "last"; the second finds no such id and reports false.
    EXPECT_TRUE(store->remove(added->id));
    EXPECT_FALSE(store->remove(added->id));
    const auto last = store->add("last");
    ASSERT_TRUE(last);
    EXPECT_EQ(store->phrases().back(), *last);
    EXPECT_EQ(stored().phrases, store->phrases());
}

TEST_F(QuickPhrasesStoreTest, FiltersByAgent) {
    storeList({phrase("all"), phrase("claude", "t", {"claude"}), phrase("codex", "t", {"codex", "dsh"})});
    QuickPhrasesStore store(defaults);
    EXPECT_EQ(ids(store.phrasesForAgent("claude")), (std::vector<std::string>{"all", "claude"}));
    // The id asked for is compared as given, without lower-casing, so "Claude" finds only the
    // phrase with no agents, which is meant for all of them.
    EXPECT_EQ(ids(store.phrasesForAgent("Claude")), std::vector<std::string>{"all"});
    // One matching entry is enough: the phrase "codex" is found through "dsh", the second of its
    // agents.
    EXPECT_EQ(ids(store.phrasesFor(SyncAgent::dsh)), (std::vector<std::string>{"all", "codex"}));
    EXPECT_EQ(ids(store.phrasesFor(SyncAgent::unknown)), std::vector<std::string>{"all"});
}

TEST_F(QuickPhrasesStoreTest, UpdateWritesOnlyAChange) {
    storeList({phrase("a", "text", {"claude"})});
    QuickPhrasesStore store(defaults);
    // The result tells whether the update was accepted, not whether anything changed. " text " is
    // trimmed to the stored "text", so the call succeeds without a write.
    EXPECT_TRUE(store.update("a", " text "));
    EXPECT_EQ(defaults.writes, 0);
    EXPECT_FALSE(store.update("a", "   "));
    EXPECT_FALSE(store.update("missing", "x"));
    EXPECT_TRUE(store.update("a", "new"));
    // Leaving out the agents keeps them, while the empty list passed next clears them.
    EXPECT_EQ(*store.phrase("a"), phrase("a", "new", {"claude"}));
    EXPECT_TRUE(store.update("a", "new", std::vector<std::string>{}));
    EXPECT_EQ(*store.phrase("a"), phrase("a", "new"));
    EXPECT_EQ(defaults.writes, 2);
    EXPECT_EQ(stored().phrases, store.phrases());
}

TEST_F(QuickPhrasesStoreTest, MoveById) {
    struct Case {
        std::string id;
        // The index counts in the list without the moved phrase and is clamped to its ends. "A" to
        // 1 leaves B, C and goes in between them; 5 becomes the end and -3 the start.
        std::ptrdiff_t to;
        bool changed;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"A", 5, true, {"B", "C", "A"}}, {"A", 0, false, {"A", "B", "C"}}, {"C", -3, true, {"C", "A", "B"}},
        {"A", 1, true, {"B", "A", "C"}}, {"C", 1, true, {"A", "C", "B"}},  {"Z", 0, false, {"A", "B", "C"}},
    };
    for (const auto& c : cases) {
        // A new store for each case, so that one move does not affect the next.
        auto store = storeOf({"A", "B", "C"});
        EXPECT_EQ(store->move(c.id, c.to), c.changed) << c.id << " to " << c.to;
        EXPECT_EQ(ids(store->phrases()), c.after) << c.id << " to " << c.to;
        EXPECT_EQ(defaults.writes, c.changed ? 1 : 0);
    }
}

TEST_F(QuickPhrasesStoreTest, MoveByOffsets) {
    struct Case {
        std::set<std::ptrdiff_t> offsets;
        // Names a gap in the list as it was before the move, unlike the index of a move by id.
        // Offsets 0 and 1 to 3 put A and B between C and D. B at 1 stays put for both 1 and 2, the
        // gaps on either side of it, and 99 is clamped to the end. The moved phrases keep their
        // order among themselves; the offsets -1 and 4 lie outside the list and change nothing.
        std::ptrdiff_t destination;
        bool changed;
        std::vector<std::string> after;
    };
    const std::vector<std::string> abcd = {"A", "B", "C", "D"};
    const std::vector<Case> cases = {
        {{0, 1}, 3, true, {"C", "A", "B", "D"}},
        {{4}, 0, false, abcd},
        {{-1}, 0, false, abcd},
        {{}, 0, false, abcd},
        {{3}, 0, true, {"D", "A", "B", "C"}},
        {{0, 2}, 4, true, {"B", "D", "A", "C"}},
        {{1}, 1, false, abcd},
        {{1}, 2, false, abcd},
        {{0}, 99, true, {"B", "C", "D", "A"}},
    };
    for (const auto& c : cases) {
        auto store = storeOf(abcd);
        EXPECT_EQ(store->moveOffsets(c.offsets, c.destination), c.changed) << c.destination;
        EXPECT_EQ(ids(store->phrases()), c.after) << c.destination;
        EXPECT_EQ(defaults.writes, c.changed ? 1 : 0);
    }
}

TEST_F(QuickPhrasesStoreTest, ResetBringsBackTheBuiltInPhrases) {
    auto store = storeOf({"A"});
    store->reset();
    // The list is replaced, not merged: "A" is gone.
    EXPECT_EQ(store->phrases(), QuickPhrasesStore::builtInPhrases());
    EXPECT_EQ(stored().phrases, QuickPhrasesStore::builtInPhrases());
    EXPECT_EQ(defaults.writes, 1);
}

TEST(QuickPhrasesDocumentTest, JsonForm) {
    const QuickPhrasesDocument document{.v = 1,
                                        .phrases = {phrase("a", "go", {}), phrase("b", "x/y", {"kimi"})}};
    const std::string text =
        R"({"v":1,"phrases":[{"id":"a","text":"go","agentIDs":[]},{"id":"b","text":"x/y","agentIDs":["kimi"]}]})";
    // Compared as text, so the order of the keys and the unescaped slash in "x/y" are fixed as
    // well.
    EXPECT_EQ(document.json(), text);
    EXPECT_EQ(QuickPhrasesDocument::fromJSON(text), document);
    // Decoding is strict: a missing version or list, a list of the wrong type or an agent that is
    // not a text throws.
    for (const std::string bad : {R"({"phrases":[]})", R"({"v":1})", R"({"v":1,"phrases":{}})",
                                  R"({"v":1,"phrases":[{"id":"a","text":"go","agentIDs":[1]}]})"})
        EXPECT_THROW(QuickPhrasesDocument::fromJSON(bad), zentrova::platform::JsonError) << bad;
}
