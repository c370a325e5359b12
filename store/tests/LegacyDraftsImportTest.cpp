/*
 * Checks the import of drafts from two JSON files and one defaults key into the draft table.
 * Conversation drafts are matched by session id and compared with the rows already there: a newer
 * or cleared row stays. The new-task draft is broken up into text and named fields and yields to a
 * live one. An unknown session defers the step and keeps the sources, whereas a source that cannot
 * be decoded is reported and does not hold the step back. Progress marks in the database keep a
 * later run from repeating settled drafts.
 */
#include "store/Import/LegacyDraftsImport.hpp"

#include "store/Drafts/DraftStore.hpp"
#include "store/tests/ImportTestSupport.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::store;
using db::SQLiteValue;
using platform::DefaultsValue;
using Outcome = LegacyImport::Outcome;
namespace fs = std::filesystem;

namespace {

// The new-task draft is stored as raw bytes of JSON text, so the helper wraps the text in that
// form.
DefaultsValue data(const std::string& text) {
    return DefaultsValue(DefaultsValue::Data(text.begin(), text.end()));
}

// The draft store works on the fixture's database, so store has to be declared before drafts.
struct DraftsFixture : ::testing::Test {
    fixtures::StoreDatabase store;
    platform::InMemoryDefaultsStore defaults;
    zentrova::testing::TempDir root;
    // The function handed out by clock() keeps a pointer to this object, so the clock has to
    // outlive the run that uses it.
    fixtures::SteppingClock clock{1'800'000'000'000};
    DraftStore drafts{store.db, [] { return std::int64_t{50}; }};

    // The names are the ones that outcomes and reports use for the files. The paths need not
    // exist, which lets a test write just the files it needs.
    LegacyImport::FileSources files() {
        return {{"Drafts.json", root / "Sync" / "Drafts.json"},
                {"SessionDrafts.json", root / "SessionDrafts.json"}};
    }
    std::pair<Outcome, LegacyDraftsImport::Report> runImport() {
        return LegacyDraftsImport::run(store.db, files(), defaults, root / "backups", false, "L",
                                       clock.clock());
    }
    // A cleared draft and a missing row both give no value here.
    std::optional<std::string> text(const std::string& conversationID) {
        return store.db.scalarText("SELECT text FROM draft WHERE conversation_id = ? AND deleted_ms IS NULL",
                                   {SQLiteValue(conversationID)});
    }
    /// A stored draft row whose update time is `updatedMs`, cleared when `deleted`.
    void existing(const std::string& conversationID, std::int64_t updatedMs, bool deleted = false) {
        // Goes through DraftStore so that the row looks like one made in normal use. Saving empty
        // text afterwards clears the draft but leaves its row behind.
        drafts.saveConversationDraft("kept", {}, conversationID, std::nullopt);
        if (deleted)
            drafts.saveConversationDraft("", {}, conversationID, std::nullopt);
        // Saving stamps the row with the store's fixed clock, so the time a test wants has to be
        // written last.
        store.db.execute("UPDATE draft SET updated_ms = ? WHERE conversation_id = ?",
                         {SQLiteValue(updatedMs), SQLiteValue(conversationID)});
    }
};

} // namespace

TEST_F(DraftsFixture, SessionDraftsNeverReplaceNewerOrClearedRows) {
    for (int i = 1; i <= 7; ++i)
        store.conversation("c" + std::to_string(i), "mac", "claude", "s" + std::to_string(i));
    // The legacy times are in seconds: 2000 equals 2'000'000 milliseconds. So c2 ties with its
    // legacy draft and c3 is one millisecond older than its own.
    existing("c2", 2'000'000);
    existing("c3", 1'999'999);
    // The cleared row is far older than the legacy draft of s4, yet the clearing has to win.
    existing("c4", 1, true);
    // Drafts.json carries no times, so its draft for s6 does not replace a row, not even one whose
    // time is 0.
    existing("c6", 0);
    root.write(
        "Sync/Drafts.json",
        R"({"drafts": {"s1": "coordinator", "s5": "only here", "s6": "too old", "s7": ""}, "other": 1})");
    root.write("SessionDrafts.json", R"({
        "s1": {"text": "session", "updatedAt": 0.5},
        "s2": {"text": "same time", "updatedAt": 2000},
        "s3": {"text": "one later", "updatedAt": 2000},
        "s4": {"text": "after clearing", "updatedAt": 9999999},
        "ghost": {"text": "nobody", "updatedAt": 1}})");

    auto [outcome, report] = runImport();
    EXPECT_EQ(outcome, Outcome::deferred(1));
    EXPECT_EQ(report.unresolved, std::vector<std::string>{"ghost"});
    // The three are s1, s3 and s5. The others lost to an existing row, were empty or had no
    // conversation.
    EXPECT_EQ(report.conversationDrafts, 3);
    EXPECT_TRUE(report.undecodable.empty());
    struct Case {
        const char* conversation;
        std::optional<std::string> text;
    };
    // For c1 both files have text, and the one from SessionDrafts.json wins.
    for (const auto& c :
         {Case{"c1", "session"}, Case{"c2", "kept"}, Case{"c3", "one later"}, Case{"c4", std::nullopt},
          Case{"c5", "only here"}, Case{"c6", "kept"}, Case{"c7", std::nullopt}})
        EXPECT_EQ(text(c.conversation), c.text) << c.conversation;

    // A draft that lost to an existing row is settled as well, as s2, s4 and s6 show. The empty
    // draft of s7 and the unmatched "ghost" get no mark.
    for (const auto& [id, settled] : std::vector<std::pair<std::string, bool>>{{"s1", true},
                                                                               {"s2", true},
                                                                               {"s3", true},
                                                                               {"s4", true},
                                                                               {"s6", true},
                                                                               {"s7", false},
                                                                               {"ghost", false}})
        EXPECT_EQ(LegacyImport::hasProgress("drafts", "draft:" + id, store.db), settled) << id;
    EXPECT_TRUE(fs::exists(root / "SessionDrafts.json"));

    // Once the session is known the draft lands and the files go.
    store.conversation("c8", "mac", "claude", "ghost");
    // The same files are read again. The marks leave just one draft to place, so the count is 1
    // and c1 keeps its text.
    auto second = runImport();
    EXPECT_EQ(second.first, Outcome::imported({"Drafts.json", "SessionDrafts.json"}));
    EXPECT_EQ(second.second.conversationDrafts, 1);
    EXPECT_EQ(text("c8"), "nobody");
    EXPECT_EQ(text("c1"), "session");
    EXPECT_FALSE(fs::exists(root / "SessionDrafts.json"));
    EXPECT_FALSE(fs::exists(root / "Sync" / "Drafts.json"));
}

TEST_F(DraftsFixture, UndecodableSourcesAreReportedAndDoNotHoldTheStepBack) {
    store.conversation("c1", "mac", "claude", "s1");
    // Valid JSON without the expected "drafts" member is enough to make the file undecodable.
    root.write("Sync/Drafts.json", R"({"notDrafts": {}})");
    // A time of 1e300 seconds is far beyond what 64-bit milliseconds can hold; the draft must
    // still arrive with its text.
    root.write("SessionDrafts.json", R"({"s1": {"text": "session", "updatedAt": 1e300}})");
    defaults.set(LegacyDraftsImport::newTaskKey, data("not json"));
    auto [outcome, report] = runImport();
    // The undecodable sources are listed as imported too, so they are not offered again.
    EXPECT_EQ(outcome, Outcome::imported({"Drafts.json", "SessionDrafts.json", "zentrova.newTaskDraft"}));
    EXPECT_EQ(report.undecodable, (std::vector<std::string>{"Drafts.json", "zentrova.newTaskDraft"}));
    EXPECT_EQ(text("c1"), "session");
    EXPECT_FALSE(report.newTask);
    // The mark stands for a draft that was settled; an unreadable one leaves none.
    EXPECT_FALSE(LegacyImport::hasProgress("drafts", "newtask", store.db));
    EXPECT_EQ(drafts.newTaskDraftPresence(), DraftPresence::absent);
    EXPECT_FALSE(defaults.hasValue(LegacyDraftsImport::newTaskKey));

    // The step is already finished in the fixture's database, so a second one is needed to run it
    // again.
    fixtures::StoreDatabase other;
    // An entry without updatedAt makes the file undecodable, unlike the out-of-range time above.
    root.write("SessionDrafts.json", R"({"s1": {"text": "no time"}})");
    auto broken =
        LegacyDraftsImport::run(other.db, files(), defaults, root / "backups", false, "L", clock.clock());
    EXPECT_EQ(broken.second.undecodable, std::vector<std::string>{"SessionDrafts.json"});
}

TEST_F(DraftsFixture, TheNewTaskDraftBecomesItsFields) {
    using Fields = DraftStore::Fields;
    // The legacy JSON with the text and fields that have to come out of it.
    struct Case {
        std::string json;
        std::string text;
        Fields fields;
    };
    // A missing prompt gives prompt_is_nil 1, while an explicit null or a number gives 0 with
    // empty text. An agentID of the wrong type becomes empty. For sandboxOn, false gives 0 and the
    // number 1 gives 1, but the string "yes" leaves the field out.
    const std::vector<Case> cases{
        {R"({})", "", {{"agent_id", ""}, {"permission", "default"}, {"prompt_is_nil", "1"}}},
        {R"({"prompt": "build it", "agentID": "codex", "permissionMode": "plan", "machineID": "m", "projectID": "p",
             "modelMode": "fast", "effortLevel": "high", "sandboxOn": false})",
         "build it",
         {{"agent_id", "codex"},
          {"permission", "plan"},
          {"prompt_is_nil", "0"},
          {"machine_id", "m"},
          {"project_id", "p"},
          {"model", "fast"},
          {"effort", "high"},
          {"sandbox", "0"}}},
        {R"({"prompt": null, "agentID": 5, "sandboxOn": "yes"})",
         "",
         {{"agent_id", ""}, {"permission", "default"}, {"prompt_is_nil", "0"}}},
        {R"({"prompt": 7, "sandboxOn": 1})",
         "",
         {{"agent_id", ""}, {"permission", "default"}, {"prompt_is_nil", "0"}, {"sandbox", "1"}}},
    };
    for (const auto& c : cases) {
        // A new database for each case: the draft and the finished step of one case would
        // otherwise decide the next.
        fixtures::StoreDatabase fresh;
        platform::InMemoryDefaultsStore values;
        values.set(LegacyDraftsImport::newTaskKey, data(c.json));
        // No file sources are passed, so the defaults key is the only thing the run has to import.
        auto [outcome, report] =
            LegacyDraftsImport::run(fresh.db, {}, values, root / "backups", false, "L", clock.clock());
        EXPECT_EQ(outcome, Outcome::imported({"zentrova.newTaskDraft"})) << c.json;
        EXPECT_TRUE(report.newTask);
        auto stored = DraftStore(fresh.db, [] { return std::int64_t{1}; }).loadNewTaskDraft();
        ASSERT_TRUE(stored) << c.json;
        EXPECT_EQ(stored->text, c.text) << c.json;
        auto fields = stored->fields;
        fields.erase(DraftStore::droppedAttachmentsKey); // the store's own bookkeeping
        EXPECT_EQ(fields, c.fields) << c.json;
    }

    // A live new-task draft wins; a cleared one is replaced.
    drafts.saveNewTaskDraft("current", {}, {}, std::nullopt);
    defaults.set(LegacyDraftsImport::newTaskKey, data(R"({"prompt": "legacy"})"));
    // The legacy draft loses here, but its key still counts as dealt with, so the outcome is
    // imported while the report says that no new-task draft was written.
    auto [outcome, report] = runImport();
    EXPECT_EQ(outcome, Outcome::imported({"zentrova.newTaskDraft"}));
    EXPECT_FALSE(report.newTask);
    // Losing to a live draft settles the matter, so the mark is set.
    EXPECT_TRUE(LegacyImport::hasProgress("drafts", "newtask", store.db));
    EXPECT_EQ(drafts.loadNewTaskDraft()->text, "current");

    // The first database has finished the step and holds a live draft, so the cleared case needs
    // its own.
    fixtures::StoreDatabase cleared;
    DraftStore clearedDrafts(cleared.db, [] { return std::int64_t{1}; });
    clearedDrafts.saveNewTaskDraft("old", {}, {}, std::nullopt);
    clearedDrafts.clearNewTaskDraft(std::nullopt);
    // The run above used up the key, so it is set again.
    defaults.set(LegacyDraftsImport::newTaskKey, data(R"({"prompt": "legacy"})"));
    EXPECT_TRUE(LegacyDraftsImport::run(cleared.db, {}, defaults, root / "backups", false, "L", clock.clock())
                    .second.newTask);
    // This differs from conversation drafts, where a cleared row keeps the legacy text out.
    EXPECT_EQ(clearedDrafts.loadNewTaskDraft()->text, "legacy");
}
