/*
 * Runs the legacy import pipeline against a temporary database, in-memory defaults and a temporary
 * folder, and checks what each step reports. The store-open phase and the phase after a full list
 * sync have different step lists, and a failing step puts its error in its own record, so the
 * steps after it still run. Markers in the setting table decide which imports have work left, so
 * most tests set all markers first and then delete those of the steps they want to see run. One
 * test calls the state document conversion directly, and another runs the pipeline as a coroutine
 * to see which thread does the work.
 */
#include "store/Import/LegacyImportPipeline.hpp"

#include "store/Sync/ConversationStateDocuments.hpp"
#include "store/tests/ImportTestSupport.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <thread>

using namespace zentrova;
using namespace zentrova::store;
using db::SQLiteValue;
using platform::DefaultsValue;
using Pipeline = LegacyImportPipeline;
using Phase = Pipeline::Phase;

namespace {

// These are marker names, not step names, and the two differ in places: "convstate-local" belongs
// to the step "conversation-state-doc" and "detail_cache_buckets" to "message-buckets". A marker
// must be deleted under the name given here, or the step still counts as done.
const std::vector<std::string> importNames{"convstate-local", "purged-sessions",     "visibility",
                                           "approval-rules",  "conversation-flags",  "notify",
                                           "drafts",          "detail_cache_buckets"};

struct PipelineFixture : ::testing::Test {
    fixtures::StoreDatabase store;
    platform::InMemoryDefaultsStore defaults;
    zentrova::testing::TempDir root;
    fixtures::SteppingClock clock{1'800'000'000'000};
    // Goes up by one for each call of the pause callback, so a test can tell that the message
    // import reached a pause.
    int pauses = 0;

    // Both phases get the same arguments. The draft files are passed with a key each, and that
    // key, not the path, is what turns up in the outcome text.
    std::vector<Pipeline::Step> run(Phase phase) {
        return Pipeline::run(
            phase, store.db, "dev-1", defaults, "L", root / "backups", root / "Messages",
            {{"Drafts.json", root / "Drafts.json"}, {"SessionDrafts.json", root / "SessionDrafts.json"}},
            [this] { ++pauses; }, clock.clock());
    }
    // Sets the markers without running any import, so a later run has nothing left to do except
    // where a test deletes a marker again.
    void markAllDone() {
        for (const auto& name : importNames)
            LegacyImport::markDone(name, store.db, 1);
    }
    static std::vector<std::string> names(const std::vector<Pipeline::Step>& steps) {
        std::vector<std::string> out;
        for (const auto& step : steps)
            out.push_back(step.name);
        return out;
    }
};

} // namespace

TEST_F(PipelineFixture, FinishedStepsReportEightRecordsAtOpenAndFiveAfterTheSync) {
    markAllDone();
    const auto open = run(Phase::storeOpen);
    EXPECT_EQ(names(open), (std::vector<std::string>{"conversation-state-doc", "tombstones", "visibility",
                                                     "approval-rules", "conversation-flags", "notify",
                                                     "drafts", "message-buckets"}));
    // With every marker set nothing may be placed. The state document step has no "alreadyDone"
    // outcome and says "ok" here, so it is the one exception in the outcome check.
    for (const auto& step : open) {
        EXPECT_FALSE(step.error) << step.name << ": " << step.error.value_or("");
        EXPECT_FALSE(step.skipped);
        EXPECT_EQ(step.placed, 0) << step.name;
        EXPECT_EQ(step.outcome, step.name == "conversation-state-doc" ? "ok" : "alreadyDone") << step.name;
        EXPECT_GE(step.elapsed.count(), 0);
    }

    const auto after = run(Phase::afterFullListSync);
    // Four of the store-open steps come round again after the sync, since they can have items that
    // wait for conversations to become known. The projection of tombstones runs only in this phase
    // and reports a count instead of a marker state.
    EXPECT_EQ(names(after), (std::vector<std::string>{"conversation-flags", "notify", "drafts",
                                                      "message-buckets", "tombstone-projection"}));
    EXPECT_EQ(after.back().outcome, "placed 0");
    for (const auto& step : after)
        EXPECT_FALSE(step.error) << step.name;
}

TEST_F(PipelineFixture, AFailedStateConversionSkipsTheFlagsAndAFailingStepStopsNothing) {
    markAllDone();
    // Only these two steps have work to do now; the other six still carry their markers.
    store.db.execute("DELETE FROM setting WHERE key IN ('migrations.import.convstate-local', "
                     "'migrations.import.visibility')");
    // Version 2 together with "states" is a form the conversion refuses, so the first step fails.
    ConversationStateDocuments::saveJSON("zentrova.convstate.v1", R"({"v": 2, "states": {}})", 1, store.db);
    // A value the backup cannot carry makes the visibility step fail before it changes anything.
    defaults.set("zentrova.visibility.overrides.v1", DefaultsValue(std::string("bad \xff")));

    const auto steps = run(Phase::storeOpen);
    // An assertion that ends the test, because the checks below index into the list.
    ASSERT_EQ(steps.size(), 8u);
    EXPECT_TRUE(steps[0].error);
    // A failed step leaves its outcome empty and carries only the error.
    EXPECT_TRUE(steps[0].outcome.empty());
    EXPECT_EQ(steps[1].outcome, "alreadyDone");
    EXPECT_EQ(steps[2].name, "visibility");
    EXPECT_TRUE(steps[2].error);
    EXPECT_EQ(steps[3].outcome, "alreadyDone");
    // The marker of this step is still set, yet it reports a skip and not "alreadyDone": the
    // failed state conversion is looked at before the marker.
    EXPECT_EQ(steps[4], (Pipeline::Step{.name = "conversation-flags",
                                        .skipped = true,
                                        .outcome = "skipped: state document import failed"}));
    EXPECT_EQ(names(steps).back(), "message-buckets");
    EXPECT_EQ(steps.back().outcome, "alreadyDone");
    // Both failed steps leave their input as it was, the defaults value here and the stored
    // document below, so a later run can try again.
    EXPECT_TRUE(defaults.hasValue("zentrova.visibility.overrides.v1"));
    EXPECT_EQ(ConversationStateDocuments::loadJSON("zentrova.convstate.v1", store.db),
              R"({"v": 2, "states": {}})");
}

TEST_F(PipelineFixture, PlacedCountsNewProgressAndAtLeastOneForAnImport) {
    markAllDone();
    // The marker of "notify" stays, so three of the five steps after the sync have work.
    store.db.execute("DELETE FROM setting WHERE key IN ('migrations.import.conversation-flags', "
                     "'migrations.import.drafts', 'migrations.import.detail_cache_buckets')");
    for (int i = 1; i <= 5; ++i)
        store.conversation("c" + std::to_string(i), "mac", "claude", "s" + std::to_string(i));
    // Seven ids, of which five belong to the conversations created above. The two ghosts have no
    // conversation and must stay unresolved.
    DefaultsValue::Array unread;
    for (const char* id : {"s1", "s2", "s3", "s4", "s5", "ghost-1", "ghost-2"})
        unread.emplace_back(id);
    defaults.set("zentrova.unreadSessions", unread);
    // Every draft was placed by an earlier run: the import places nothing new and still counts 1.
    root.write("SessionDrafts.json", R"({"s1": {"text": "hello", "updatedAt": 1}})");
    store.db.execute(
        "INSERT INTO setting (surface, key, scope, value_json, v, created_ms, updated_ms) VALUES "
        "('shared', 'migrations.import.drafts.progress', 'device', '[\"draft:s1\"]', 1, 1, 1)");
    root.write("Messages/s1.json",
               R"({"messages": [{"id": "m1", "seq": 1, "content": {"t": "encrypted", "c": "AQID"},
                                 "createdAt": 1, "updatedAt": 1},
                                {"id": "m2", "seq": 2, "content": {"t": "encrypted", "c": "AQID"},
                                 "createdAt": 2, "updatedAt": 2}]})");

    const auto steps = run(Phase::afterFullListSync);
    ASSERT_EQ(steps.size(), 5u);
    // Of the seven ids two are unresolved, which defers the step, and the other five count as
    // placed in the same run.
    EXPECT_EQ(steps[0].outcome, "deferred(unresolved: 2)");
    EXPECT_EQ(steps[0].placed, 5);
    EXPECT_EQ(steps[2].outcome, "imported(keys: [\"SessionDrafts.json\"])");
    // Progress held one entry before the run and holds one after it, a difference of 0, which is
    // raised to 1 because the step did import.
    EXPECT_EQ(steps[2].placed, 1);
    EXPECT_EQ(steps[3].outcome, "imported(keys: [\"s1\"])");
    // For the buckets the count is that of messages stored, not of sessions: one session with two
    // messages gives 2.
    EXPECT_EQ(steps[3].placed, 2);
    EXPECT_GE(pauses, 1);
}

TEST_F(PipelineFixture, TheStateDocumentIsConvertedOnce) {
    // No row: the marker alone.
    ConversationStateDocuments::importPrevious(store.db);
    EXPECT_TRUE(LegacyImport::isDone("convstate-local", store.db));
    EXPECT_FALSE(ConversationStateDocuments::loadJSON("zentrova.convstate.v1", store.db));

    struct Case {
        std::string stored;
        bool converts;
    };
    // Version 1 converts with either "states" or "entries" as its key. Version 2 with "states",
    // and a document without a version whose "entries" is a number, are refused.
    for (const auto& c :
         {Case{R"({"v": 1, "states": {"c1": {"archived": false, "archiveChangedAtMs": 0, "pinned": true,
                                                      "hidden": false, "unread": false, "unreadAtMs": 0}}})",
               true},
          Case{R"({"v": 1, "entries": {}})", true}, Case{R"({"v": 2, "states": {}})", false},
          Case{R"({"entries": 5})", false}}) {
        // Each case needs its own database, since the marker set by one conversion would turn the
        // next into a no-op.
        fixtures::StoreDatabase fresh;
        ConversationStateDocuments::saveJSON("zentrova.convstate.v1", c.stored, 1, fresh.db);
        // Puts the row in a synced state with a version, so that the checks below can tell what
        // the conversion changes and what it keeps.
        fresh.db.execute("UPDATE kv_doc SET dirty = 0, kv_version = 7");
        if (c.converts) {
            ConversationStateDocuments::importPrevious(fresh.db);
            auto document = ConversationStateDocuments::loadConversationState(fresh.db);
            ASSERT_TRUE(document) << c.stored;
            // Only the first case holds an entry; the "entries" case converts to an empty
            // document, where at() would throw.
            if (c.stored.find("states") != std::string::npos) {
                EXPECT_TRUE(document->entries.at("c1").flags.pinned);
            }
            auto row = fresh.db.queryOne("SELECT dirty, kv_version, updated_ms FROM kv_doc");
            // The conversion marks the row dirty again, keeps version 7 and moves the update time
            // on from the 1 it was saved with.
            EXPECT_EQ(row->int64("dirty"), 1);
            EXPECT_EQ(row->int64("kv_version"), 7);
            EXPECT_GT(row->int64("updated_ms"), 1);
            EXPECT_TRUE(LegacyImport::isDone("convstate-local", fresh.db));
        } else {
            EXPECT_ANY_THROW(ConversationStateDocuments::importPrevious(fresh.db)) << c.stored;
            EXPECT_EQ(ConversationStateDocuments::loadJSON("zentrova.convstate.v1", fresh.db), c.stored);
            // Without the marker the next run meets the same document again and has another try.
            EXPECT_FALSE(LegacyImport::isDone("convstate-local", fresh.db));
        }
    }

    // Once marked, a stored earlier form stays as it is.
    ConversationStateDocuments::saveJSON("zentrova.convstate.v1", R"({"v": 1, "states": {}})", 1, store.db);
    // The marker comes from the first call of this test, which found no row. The document saved
    // since then is therefore not looked at, although its form would convert.
    ConversationStateDocuments::importPrevious(store.db);
    EXPECT_EQ(ConversationStateDocuments::loadJSON("zentrova.convstate.v1", store.db),
              R"({"v": 1, "states": {}})");
}

TEST_F(PipelineFixture, TheBackgroundRunRecordsTheStepsOffTheCallersThread) {
    markAllDone();
    // Only the bucket step has work, so the pause recorded below comes from its import.
    store.db.execute("DELETE FROM setting WHERE key = 'migrations.import.detail_cache_buckets'");
    store.conversation("c1", "mac", "claude", "s1");
    root.write("Messages/s1.json",
               R"({"messages": [{"id": "m1", "seq": 1, "content": {"t": "encrypted", "c": "AQID"},
                                                     "createdAt": 1, "updatedAt": 1}]})");
    const auto caller = std::this_thread::get_id();
    // A default thread id stands for no thread at all. If it is still there at the end, the pause
    // callback never ran.
    std::thread::id pausedOn;
    boost::asio::io_context io;
    // The callback and the coroutine use locals of this test by reference, which holds because the
    // test waits for the result before it returns.
    auto future = boost::asio::co_spawn(io,
                                        Pipeline::runInBackground(
                                            Phase::afterFullListSync, store.db, "dev-1", defaults, "L",
                                            root / "backups", root / "Messages", {},
                                            [&] { pausedOn = std::this_thread::get_id(); },
                                            [] { return std::int64_t{1'800'000'000'000}; }),
                                        boost::asio::use_future);
    // Runs the coroutine's handlers on the calling thread, so work done inside them would show the
    // caller's id in the pause.
    io.run();
    auto steps = future.get();
    ASSERT_EQ(names(steps), (std::vector<std::string>{"conversation-flags", "notify", "drafts",
                                                      "message-buckets", "tombstone-projection"}));
    EXPECT_EQ(steps[3].outcome, "imported(keys: [\"s1\"])");
    EXPECT_EQ(steps[3].placed, 1);
    EXPECT_NE(pausedOn, std::thread::id());
    // The import ran on another thread than the one inside io.run().
    EXPECT_NE(pausedOn, caller);
}
