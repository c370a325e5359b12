/*
 * Exercises the runner shared by the one-time imports: it collects values from defaults and files,
 * backs them up, applies them in one database transaction together with a done marker, and removes
 * the sources only after the commit. A deferred step may leave items unplaced; it then stores its
 * progress and gives up once enough launches have been counted. The tests fail or kill a run at
 * chosen points and check that the sources, the marker and the backups still agree, so that a
 * rerun neither loses nor repeats an import. Child processes stand in for separate launches where
 * state held in memory must not carry over.
 */
#include "store/Import/LegacyImport.hpp"

#include "platform/PropertyList.hpp"
#include "store/tests/ImportTestSupport.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace zentrova;
using namespace zentrova::store;
using db::SQLiteValue;
using platform::DefaultsValue;
using Outcome = LegacyImport::Outcome;
using fixtures::settingValue;
namespace fs = std::filesystem;

namespace {

// Start of the fixture's clock and the stamp given to backups written directly. The first backup
// of a step carries exactly this number in its name.
constexpr std::int64_t start = 1'700'000'000'000;

struct LegacyImportFixture : ::testing::Test {
    fixtures::StoreDatabase store;
    platform::InMemoryDefaultsStore defaults;
    zentrova::testing::TempDir files;
    zentrova::testing::TempDir backupRoot;
    // Not created up front, so a test can tell from its existence whether any backup was written.
    fs::path backups = backupRoot / "import-backups";
    fixtures::SteppingClock clock{start};

    // The keys "a" and "b" are sources, which a successful run removes. "keep" is read and backed
    // up with them but stays in the defaults.
    Outcome runStep(const std::string& name, const LegacyImport::Apply& apply,
                    const LegacyImport::FileSources& fileSources = {}) {
        return LegacyImport::run(name, {"a", "b"}, {"keep"}, fileSources, store.db, defaults, backups,
                                 clock.clock(), apply);
    }
    // Has "a" as its only source and a limit of 3 counted launches. The flag afterSync says
    // whether a run counts as an attempt at all.
    Outcome runDeferred(const std::string& name, bool afterSync, const std::string& launch,
                        const LegacyImport::DeferredApply& apply) {
        return LegacyImport::runDeferred(name, {"a"}, {}, {}, store.db, defaults, backups, afterSync, launch,
                                         3, clock.clock(), apply);
    }
    std::size_t backupCount(const std::string& name) { return LegacyImport::backups(name, backups).size(); }
};

/// Places the items "i1" … "iN" whose number is at most `placeable`, and leaves the rest.
LegacyImport::DeferredApply placing(int total, int placeable) {
    // The return value is the number of items left over: 0 finishes the step, anything else defers
    // it. With placing(4, 2) the progress gains "i1" and "i2" and the result is 2. The numbers are
    // captured by copy, so the returned function may outlive this call.
    return [=](db::KXDB&, const LegacyImport::Values&, LegacyImport::Progress& progress) {
        std::int64_t left = 0;
        for (int i = 1; i <= total; ++i) {
            if (i <= placeable)
                progress.insert("i" + std::to_string(i));
            else
                ++left;
        }
        return left;
    };
}

} // namespace

TEST_F(LegacyImportFixture, StepWithoutValuesSetsTheMarkerAndWritesNoBackup) {
    bool applied = false;
    EXPECT_EQ(runStep("empty", [&](db::KXDB&, const LegacyImport::Values&) { applied = true; }),
              Outcome::nothingToImport());
    // The apply function is not called when there is nothing to apply, though the marker is set
    // all the same and later runs end early.
    EXPECT_FALSE(applied);
    EXPECT_TRUE(LegacyImport::isDone("empty", store.db));
    EXPECT_FALSE(fs::exists(backups));
    EXPECT_EQ(runDeferred("empty-deferred", true, "L", placing(0, 0)), Outcome::nothingToImport());
    EXPECT_TRUE(LegacyImport::isDone("empty-deferred", store.db));
    EXPECT_FALSE(fs::exists(backups));

    // Pins down the stored form of the marker, which is an ordinary row of the setting table.
    auto row =
        store.db.queryOne("SELECT scope, value_json, v, created_ms, updated_ms, deleted_ms FROM setting "
                          "WHERE surface = 'shared' AND key = 'migrations.import.empty'");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("scope"), "device");
    EXPECT_EQ(row->text("value_json"), "true");
    EXPECT_EQ(row->int64("v"), 1);
    // A fresh marker has equal creation and update times and no deletion time; a deletion time
    // would make it count as not done.
    EXPECT_EQ(row->int64("created_ms"), row->int64("updated_ms"));
    EXPECT_FALSE(row->optionalInt64("deleted_ms"));
}

TEST_F(LegacyImportFixture, ImportBacksUpFirstAppliesWithTheMarkerAndRemovesSourcesAfterTheCommit) {
    defaults.set("a", DefaultsValue::Array{DefaultsValue("s1"), DefaultsValue("s2")});
    defaults.set("keep", 2.5);
    defaults.set("unrelated", true);
    const auto file = files.write("Drafts.json", "{\"drafts\":{}}");
    // The second file does not exist. It is left out of the values and does not fail the step.
    const LegacyImport::FileSources sources{{"Drafts.json", file}, {"Missing.json", files / "Missing.json"}};

    LegacyImport::Values seen;
    auto outcome = runStep(
        "steps",
        [&](db::KXDB& db, const LegacyImport::Values& values) {
            // This copy lets the values be checked after the run as well. An ASSERT in this
            // function leaves only the function, and the import would go on to commit.
            seen = values;
            // The backup is complete before anything is applied, and the marker comes with the apply.
            auto written = LegacyImport::backups("steps", backups);
            ASSERT_EQ(written.size(), 1u);
            EXPECT_EQ(written[0].filename(), "steps-" + std::to_string(start) + ".plist");
            EXPECT_EQ(LegacyImport::readBackup(written[0]), values);
            EXPECT_FALSE(LegacyImport::isDone("steps", db));
            // While the apply runs the source is still there, since removal has to wait for the
            // commit.
            EXPECT_TRUE(defaults.hasValue("a"));
        },
        sources);

    // The outcome lists only sources, so "keep" is missing although it was read. The names come in
    // byte order, where a capital "D" sorts before "a".
    EXPECT_EQ(outcome, Outcome::imported({"Drafts.json", "a"}));
    EXPECT_EQ(outcome.description(), "imported(keys: [\"Drafts.json\", \"a\"])");
    // The values are "a", "keep" and "Drafts.json"; a file's content arrives as raw bytes, not as
    // parsed JSON.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.at("keep"), DefaultsValue(2.5));
    EXPECT_EQ(seen.at("Drafts.json"), DefaultsValue(DefaultsValue::Data{'{', '"', 'd', 'r', 'a', 'f', 't',
                                                                        's', '"', ':', '{', '}', '}'}));
    EXPECT_TRUE(LegacyImport::isDone("steps", store.db));
    EXPECT_FALSE(defaults.hasValue("a"));
    EXPECT_TRUE(defaults.hasValue("keep"));
    EXPECT_TRUE(defaults.hasValue("unrelated"));
    EXPECT_FALSE(fs::exists(file));
    // Backups hold user data, so the folder is open to its owner alone (0700) and the file inside
    // is readable and writable by the owner only (0600).
    EXPECT_EQ(fs::status(backups).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(LegacyImport::backups("steps", backups)[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LegacyImportFixture, FailingApplyRollsBackAndRemovesNothing) {
    defaults.set("a", "value");
    const auto file = files.write("f.json", "{}");
    // Writes a marker of its own before it throws. That this marker is gone afterwards shows the
    // apply works inside the transaction that is rolled back.
    auto failing = [](db::KXDB& db, const LegacyImport::Values&) {
        LegacyImport::markDone("written-by-apply", db, 5);
        throw std::runtime_error("apply failed");
    };
    EXPECT_THROW(runStep("failing", failing, {{"f.json", file}}), std::runtime_error);
    EXPECT_FALSE(LegacyImport::isDone("failing", store.db));
    EXPECT_FALSE(LegacyImport::isDone("written-by-apply", store.db));
    EXPECT_TRUE(defaults.hasValue("a"));
    EXPECT_TRUE(fs::exists(file));
    // The backup is a file and no part of the transaction, so it outlives the rollback.
    EXPECT_EQ(backupCount("failing"), 1u);

    // The retry finds the same sources and imports them. It writes a second backup, unlike a
    // deferred step, which keeps to one per process.
    EXPECT_EQ(runStep("failing", [](db::KXDB&, const LegacyImport::Values&) {}, {{"f.json", file}}),
              Outcome::imported({"a", "f.json"}));
    EXPECT_EQ(backupCount("failing"), 2u);
    EXPECT_FALSE(fs::exists(file));

    // A database that is closed fails the transaction the same way.
    defaults.set("b", "again");
    LegacyImport::markDone("closed", store.db, 1);
    // A marker row with a deletion time does not count as done, so the step below is not stopped
    // by its marker.
    store.db.execute("UPDATE setting SET deleted_ms = 9 WHERE key = 'migrations.import.closed'");
    EXPECT_FALSE(LegacyImport::isDone("closed", store.db));
    store.db.close();
    EXPECT_ANY_THROW(runStep("closed", [](db::KXDB&, const LegacyImport::Values&) {}));
    // With the database closed nothing can be committed, and so no source may be removed.
    EXPECT_TRUE(defaults.hasValue("b"));
}

TEST_F(LegacyImportFixture, LeftoversAfterTheMarkerAreBackedUpAndRemoved) {
    LegacyImport::markDone("done", store.db, 1);
    // FAIL() in the apply function turns any call of it into a test failure. There are no
    // leftovers yet, so no backup folder appears either.
    EXPECT_EQ(runStep("done", [](db::KXDB&, const LegacyImport::Values&) { FAIL(); }),
              Outcome::alreadyDone());
    EXPECT_FALSE(fs::exists(backups));

    // Values that turn up after the marker was set, for instance when a run ended between its
    // commit and the removal.
    defaults.set("b", std::int64_t{7});
    defaults.set("keep", "stays");
    const auto file = files.write("late.json", "[1]");
    bool applied = false;
    // The only source of this call is "a", which is not set, so it finds no leftovers and leaves
    // "b" alone.
    EXPECT_EQ(runDeferred("done", true, "L",
                          [&](db::KXDB&, const LegacyImport::Values&, LegacyImport::Progress&) {
                              applied = true;
                              return std::int64_t{0};
                          }),
              Outcome::alreadyDone());
    EXPECT_EQ(runStep("done", [](db::KXDB&, const LegacyImport::Values&) { FAIL(); }, {{"late.json", file}}),
              Outcome::alreadyDone());
    EXPECT_FALSE(applied);
    EXPECT_FALSE(defaults.hasValue("b"));
    EXPECT_TRUE(defaults.hasValue("keep"));
    EXPECT_FALSE(fs::exists(file));
    // The deferred run took "b" only (its one source key is "a"), the second nothing but the file.
    auto written = LegacyImport::backups("done", backups);
    // The plain run takes "b" and the file together into a single backup. "keep" is not in it,
    // because a backup of leftovers holds only what is about to be removed.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(LegacyImport::readBackup(written[0]),
              (LegacyImport::Values{{"b", DefaultsValue(std::int64_t{7})},
                                    {"late.json", DefaultsValue(DefaultsValue::Data{'[', '1', ']'})}}));
}

TEST_F(LegacyImportFixture, BackupNamesCountUpWithinOneStamp) {
    const LegacyImport::Values values{{"k", DefaultsValue("v")}};
    std::vector<std::string> names;
    // The same stamp three times: the first name has no counter and the next ones get "-1" and
    // "-2", so no earlier backup is overwritten.
    for (int i = 0; i < 3; ++i)
        names.push_back(LegacyImport::writeBackup("drafts", values, backups, start).filename().string());
    // Names that merely begin like "drafts", or are a beginning of it, must not show up in its
    // list.
    LegacyImport::writeBackup("draftsmore", values, backups, start);
    LegacyImport::writeBackup("draft", values, backups, start);
    const std::string s = std::to_string(start);
    EXPECT_EQ(names, (std::vector<std::string>{"drafts-" + s + ".plist", "drafts-" + s + "-1.plist",
                                               "drafts-" + s + "-2.plist"}));
    std::vector<std::string> listed;
    for (const auto& path : LegacyImport::backups("drafts", backups))
        listed.push_back(path.filename().string());
    // By file name: "-" sorts before ".", so the counted names come first.
    EXPECT_EQ(listed, (std::vector<std::string>{names[1], names[2], names[0]}));
    EXPECT_EQ(backupCount("draft"), 1u);
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(LegacyImport::backups("drafts", backupRoot / "missing").empty());
}

TEST_F(LegacyImportFixture, PruningGoesByTheStampAcrossSteps) {
    fs::create_directories(backups);
    // One millisecond past the retention time, while the next value is exactly at its end. The
    // limit itself is still kept.
    const std::int64_t old = start - LegacyImport::backupRetentionMs - 1;
    const std::int64_t kept = start - LegacyImport::backupRetentionMs;
    struct Case {
        std::string name;
        bool survives;
    };
    // The stamp is found in names with and without a counter. Files survive when they have no
    // stamp, only short numbers such as 12 and 999999999, or another extension. The last one
    // starts with an old number but carries a current stamp after it.
    const std::vector<Case> cases{
        {"notify-" + std::to_string(old) + ".plist", false},
        {"usage_cache_v2-" + std::to_string(old) + "-3.plist", false},
        {"drafts-" + std::to_string(kept) + ".plist", true},
        {"drafts-" + std::to_string(kept) + "-2.plist", true},
        {"notes-12-999999999.plist", true},
        {"plain.plist", true},
        {"notify-" + std::to_string(old) + ".txt", true},
        {std::to_string(old) + "-" + std::to_string(start) + ".plist", true},
    };
    for (const auto& c : cases)
        std::ofstream(backups / c.name) << "x";
    // Writing a backup is what prunes the folder. It is done for a step with no file in the list,
    // which shows that the backups of other steps go too.
    LegacyImport::writeBackup("visibility", {{"k", DefaultsValue(true)}}, backups, start);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(backups / c.name), c.survives) << c.name;
    LegacyImport::pruneBackups(backupRoot / "missing", start); // never throws
}

TEST_F(LegacyImportFixture, BackupsThatDoNotReadBackFail) {
    // A file holding fewer entries or other bytes than were written fails verification and stays.
    const auto file = LegacyImport::writeBackup(
        "check", {{"a", DefaultsValue(true)}, {"b", DefaultsValue(false)}}, backups, start);
    const auto size = fs::file_size(file);
    // Two entries were written. The first pair expects 3 entries with the right size, the second
    // the right count with one byte too many, so each check fails on its own.
    for (const auto& [entries, bytes] :
         std::vector<std::pair<std::size_t, std::uintmax_t>>{{3, size}, {2, size + 1}}) {
        try {
            LegacyImport::verifyBackup(file, entries, bytes);
            // Reached only if the call did not throw. It records the failure and lets the loop go
            // on to the second pair.
            ADD_FAILURE() << "verified";
        } catch (const LegacyImport::ImportError& error) {
            EXPECT_EQ(error.detail, "verify");
            EXPECT_STREQ(error.what(), "backupFailed(\"verify\")");
        }
    }
    // The same file passes with the true numbers, so the failures above came from the numbers and
    // not from the file.
    EXPECT_NO_THROW(LegacyImport::verifyBackup(file, 2, size));
    EXPECT_TRUE(fs::exists(file));
    // A value the format would alter is refused before anything is written.
    EXPECT_THROW(LegacyImport::writeBackup("bad", {{"k", DefaultsValue("\xff")}}, backups, start),
                 platform::PropertyListError);
    EXPECT_EQ(backupCount("bad"), 0u);

    // A well-formed property list whose top value is an array. It decodes, but a backup must be a
    // dictionary, so the error comes from the import and not from the decoder as for the junk
    // file.
    const auto array =
        files.write("array.plist", platform::PropertyList::encodeBinary(DefaultsValue::Array{}));
    try {
        LegacyImport::readBackup(array);
        ADD_FAILURE() << "read an array";
    } catch (const LegacyImport::ImportError& error) {
        EXPECT_EQ(error.detail, "unreadable");
    }
    EXPECT_THROW(LegacyImport::readBackup(files.write("junk.plist", "junk")), platform::PropertyListError);
    EXPECT_ANY_THROW(LegacyImport::readBackup(files / "none.plist"));

    // A step whose backup cannot be written changes nothing.
    defaults.set("a", "value");
    // A plain file with the folder's name makes it impossible to create the folder, so the backup
    // fails before the transaction starts.
    std::ofstream(backupRoot / "blocked") << "a file where the folder should be";
    EXPECT_ANY_THROW(LegacyImport::run("blocked", {"a"}, {}, {}, store.db, defaults, backupRoot / "blocked",
                                       clock.clock(),
                                       [](db::KXDB&, const LegacyImport::Values&) { FAIL(); }));
    EXPECT_FALSE(LegacyImport::isDone("blocked", store.db));
    EXPECT_TRUE(defaults.hasValue("a"));
}

TEST_F(LegacyImportFixture, DeferredStepKeepsProgressAndGivesUpInTheThirdCountedLaunch) {
    defaults.set("a", "items");
    // Places two of four items. The run is not after a sync, so the progress is stored but no
    // attempt is counted and no deferred row appears.
    EXPECT_EQ(runDeferred("flags", false, "L1", placing(4, 2)), Outcome::deferred(2));
    EXPECT_EQ(settingValue(store.db, "migrations.import.flags.progress"), "[\"i1\",\"i2\"]");
    EXPECT_FALSE(settingValue(store.db, "migrations.import.flags.deferred"));
    EXPECT_TRUE(LegacyImport::hasProgress("flags", "i2", store.db));
    EXPECT_FALSE(LegacyImport::hasProgress("flags", "i3", store.db));
    EXPECT_TRUE(defaults.hasValue("a"));

    // The stored progress reaches the next apply; two counted runs in one launch count once.
    LegacyImport::Progress offered;
    // Copies the progress it is given before adding to it, so the check below sees what was loaded
    // from the database.
    auto remember = [&](db::KXDB&, const LegacyImport::Values&, LegacyImport::Progress& progress) {
        offered = progress;
        progress.insert("i3");
        return std::int64_t{1};
    };
    EXPECT_EQ(runDeferred("flags", true, "L1", remember), Outcome::deferred(1));
    EXPECT_EQ(offered.applied, (std::set<std::string>{"i1", "i2"}));
    // Counts for L1 again and leaves the number at 1, because the launch last counted is stored
    // with it.
    EXPECT_EQ(runDeferred("flags", true, "L1", placing(4, 3)), Outcome::deferred(1));
    EXPECT_EQ(LegacyImport::deferredAttempts("flags", store.db), 1);
    EXPECT_EQ(runDeferred("flags", true, "L2", placing(4, 3)), Outcome::deferred(1));
    // Progress is a set: "i1" to "i3" were inserted repeatedly and still count as 3.
    EXPECT_EQ(LegacyImport::progressCount("flags", store.db), 3);
    EXPECT_TRUE(defaults.hasValue("a"));
    // The third distinct launch reaches the limit of 3. One item is still open, yet the marker is
    // set and the source removed, so the item is not offered again.
    EXPECT_EQ(runDeferred("flags", true, "L3", placing(4, 3)), Outcome::gaveUp(1));
    EXPECT_EQ(LegacyImport::deferredAttempts("flags", store.db), 3);
    EXPECT_TRUE(LegacyImport::isDone("flags", store.db));
    EXPECT_FALSE(defaults.hasValue("a"));
    // One process writes one backup per step and directory, however often the step runs.
    EXPECT_EQ(backupCount("flags"), 1u);
    EXPECT_EQ(runDeferred("flags", true, "L4", placing(4, 3)), Outcome::alreadyDone());
}

TEST_F(LegacyImportFixture, DeferredRowsReadLenientlyAndAFailureRollsEverythingBack) {
    defaults.set("a", "items");
    // Unreadable progress offers every item again and is replaced by the next run.
    store.db.execute(
        "INSERT INTO setting (surface, key, scope, value_json, v, created_ms, updated_ms)"
        " VALUES ('shared', 'migrations.import.drafts.progress', 'device', '{\"x\":1}', 1, 1, 1)");
    EXPECT_EQ(LegacyImport::progressCount("drafts", store.db), 0);
    // Nothing is left over, so the step finishes at once, without a sync having happened.
    EXPECT_EQ(runDeferred("drafts", false, "L", placing(2, 2)), Outcome::imported({"a"}));
    EXPECT_EQ(settingValue(store.db, "migrations.import.drafts.progress"), "[\"i1\",\"i2\"]");

    // An empty launch id matches the empty launch of a missing state: such a step never gives up.
    defaults.set("a", "items");
    // Four runs, one more than the limit of 3, to show that the count really stays at 0.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(runDeferred("nolaunch", true, "", placing(1, 0)), Outcome::deferred(1));
    EXPECT_EQ(LegacyImport::deferredAttempts("nolaunch", store.db), 0);

    // A failing apply takes the progress and the counted attempt with it.
    auto failing = [](db::KXDB& db, const LegacyImport::Values&,
                      LegacyImport::Progress& progress) -> std::int64_t {
        progress.insert("lost");
        LegacyImport::countDeferredAttempt("other", "L", 3, db, 1);
        throw std::runtime_error("apply failed");
    };
    EXPECT_THROW(runDeferred("failing", true, "L", failing), std::runtime_error);
    EXPECT_EQ(LegacyImport::progressCount("failing", store.db), 0);
    EXPECT_EQ(LegacyImport::deferredAttempts("other", store.db), 0);
    EXPECT_TRUE(defaults.hasValue("a"));
}

TEST_F(LegacyImportFixture, KilledAfterTheCommitTheRerunRemovesTheLeftoversAndAppliesNothingTwice) {
    // The defaults must lie on disk here, since the child's changes to memory are lost when it
    // dies and the parent has to see what it left behind.
    const auto defaultsDir = files / "defaults";
    {
        platform::SystemDefaultsStore persisted(defaultsDir, "legacy");
        persisted.set("a", "value");
    }
    const auto file = files.write("f.json", "{}");
    const auto path = store.dir / "kx.sqlite3";
    // The child opens the database file itself. A SQLite connection must not be carried over into
    // a child process.
    store.db.close();
    auto apply = [](db::KXDB& db, const LegacyImport::Values&) {
        // A plain INSERT, so the row count at the end tells how often the import was applied.
        db.execute("INSERT INTO kv_doc (key, value_json, updated_ms) VALUES ('applied', '1', 1)");
    };

    // The child is killed while its sources are being removed, the stage that follows the commit.
    const int signal = fixtures::signalOfChild([&] {
        db::KXDB database(path, false, false);
        platform::SystemDefaultsStore persisted(defaultsDir, "legacy");
        fixtures::DyingDefaults dying(persisted);
        LegacyImport::run("crash", {"a"}, {}, {{"f.json", file}}, database, dying, backups, clock.clock(),
                          apply);
    });
    // The rest means something only if the child really died from the signal, so any other ending
    // stops the test.
    ASSERT_EQ(signal, SIGKILL);

    db::KXDB database(path, false, false);
    platform::SystemDefaultsStore persisted(defaultsDir, "legacy");
    // The state between commit and removal: the marker is set while the defaults value and the
    // file are still there.
    EXPECT_TRUE(LegacyImport::isDone("crash", database));
    EXPECT_TRUE(persisted.hasValue("a"));
    EXPECT_TRUE(fs::exists(file));
    // The marker keeps the rerun from applying again. It only backs up the leftovers and removes
    // them, which gives the one row and the second backup checked below.
    EXPECT_EQ(LegacyImport::run("crash", {"a"}, {}, {{"f.json", file}}, database, persisted, backups,
                                clock.clock(), apply),
              Outcome::alreadyDone());
    EXPECT_EQ(database.scalarInt64("SELECT COUNT(*) FROM kv_doc WHERE key = 'applied'"), 1);
    EXPECT_FALSE(persisted.hasValue("a"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(backupCount("crash"), 2u); // the first run's and the leftovers'
}

TEST_F(LegacyImportFixture, EachLaunchCountsOnceAndWritesOneBackup) {
    const auto defaultsDir = files / "defaults";
    platform::SystemDefaultsStore(defaultsDir, "legacy").set("a", "items");
    const auto path = store.dir / "kx.sqlite3";
    // Closed before the children start, because each of them opens the file for itself.
    store.db.close();
    // Every launch is a process of its own and runs the step twice after a full list sync.
    for (const std::string launch : {"L1", "L2", "L3"}) {
        const int signal = fixtures::signalOfChild([&] {
            db::KXDB database(path, false, false);
            platform::SystemDefaultsStore persisted(defaultsDir, "legacy");
            // The second run in a process must add neither an attempt nor a backup. placing(2, 1)
            // leaves one item each time, so the step cannot finish by placing everything.
            for (int run = 0; run < 2; ++run)
                LegacyImport::runDeferred("launches", {"a"}, {}, {}, database, persisted, backups, true,
                                          launch, 3, clock.clock(), placing(2, 1));
        });
        // Zero means that no signal ended the child.
        ASSERT_EQ(signal, 0);
        db::KXDB database(path, false, false);
        // L1 and L2 leave the step deferred. L3 is the third counted launch and sets the marker.
        EXPECT_EQ(LegacyImport::isDone("launches", database), launch == "L3") << launch;
    }
    db::KXDB database(path, false, false);
    EXPECT_EQ(LegacyImport::deferredAttempts("launches", database), 3);
    // Six runs in three processes give three backups, one for each process.
    EXPECT_EQ(LegacyImport::backups("launches", backups).size(), 3u);
    EXPECT_FALSE(platform::SystemDefaultsStore(defaultsDir, "legacy").hasValue("a"));
}
