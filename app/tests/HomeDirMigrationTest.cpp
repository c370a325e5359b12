// The move of the home data directory in temporary homes: the launch's decision, the copy with its
// exclusions, links and modes, the failing steps that leave ~/.quorvane whole, the cross-process lock
// with its stale and pid-less holders, and real processes deciding at once or killed mid-copy.

#include "app/Migration/HomeDirMigration.hpp"

#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/ChildTestRun.hpp"
#include "testing/FolderModes.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

using namespace zentrova;
using namespace zentrova::app;
namespace fs = std::filesystem;

namespace {

using MigrationKind = HomeDirMigrationOutcome::Kind;

// A non-empty base64 secret is enough for credentials to parse, so a previous directory holding
// this passes the check made on its copy.
const std::string homeMoveValidKey = R"({"secret":"c2VjcmV0"})";

// Creates missing parents and replaces existing content. The stream is a temporary and closes
// before the chmod, which sets the exact mode whatever the umask or the file's earlier mode.
void homeMovePut(const fs::path& path, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// Uses lstat, so a link is reported for itself and not for its target. A missing path gives 0,
// because the struct starts zeroed.
mode_t homeMoveMode(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

/// Every entry under `root`: files by content, links by target, directories by name.
std::map<std::string, std::string> homeMoveTree(const fs::path& root) {
    // A missing root gives an empty map, the same as an empty directory, and modes are not
    // recorded. Tests that care about either check it separately.
    std::map<std::string, std::string> tree;
    if (!fs::exists(root))
        return tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), root).string();
        // Links are tested first because is_directory follows them, and a link to a directory
        // would otherwise be listed as a directory.
        if (it->is_symlink())
            tree[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            tree[rel] = "<dir>";
        else
            tree[rel] = platform::Files::read(it->path()).value_or("<unreadable>");
    }
    return tree;
}

// Looks only at the top level of `dir`. Longer names match as well: ".zentrova.migrating" finds
// both the lock and the copies in progress.
std::vector<std::string> homeMoveNames(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// Gives each test a temporary home and a migration running on a simulated clock. The hooks capture
// the fixture, so all migrations made by one test share its clock, sleep counter and log lines.
class HomeDirMigrationTest : public ::testing::Test {
protected:
    HomeDirMigration make() {
        HomeDirMigration m;
        m.homeDirectory = home.path();
        m.ownPID = static_cast<std::int32_t>(::getpid());
        m.now = [this] { return virtualNow; };
        // Sleeping only moves the simulated clock forward, so a wait of 60 s ends at once and can
        // be measured by the number of sleeps.
        m.sleep = [this](std::chrono::milliseconds d) {
            ++sleeps;
            virtualNow += d;
        };
        m.log = [this](const std::string& line) { logLines.push_back(line); };
        return m;
    }
    fs::path fresh() const { return home / ".zentrova"; }
    fs::path previous() const { return home / ".quorvane"; }
    // Matches any part of a line, so a test need not know what else the line holds.
    bool logged(const std::string& needle) const {
        for (const auto& line : logLines)
            if (line.find(needle) != std::string::npos)
                return true;
        return false;
    }

    zentrova::testing::TempDir home{"home-move"};
    HomeDirMigration::Clock::time_point virtualNow = HomeDirMigration::Clock::now();
    int sleeps = 0;
    std::vector<std::string> logLines;
};

TEST_F(HomeDirMigrationTest, TheLaunchDecisionForEachStateOfTheTwoDirectories) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& home)> setUp;
        MigrationKind kind;
        std::string usedName;
        // Compared as a prefix, since the rest may be system text. An empty prefix matches every
        // reason and so checks nothing.
        std::string reasonPrefix;
    };
    const std::vector<Case> cases{
        {"new holds only settings.json",
         [](const fs::path& h) {
             // One settings file is enough for the new directory to count as in use, so the login
             // in the previous one is not moved.
             homeMovePut(h / ".zentrova/settings.json", "{}");
             homeMovePut(h / ".quorvane/access.key", homeMoveValidKey, 0600);
         },
         MigrationKind::alreadyMigrated, ".zentrova", ""},
        {"nothing at all", [](const fs::path&) {}, MigrationKind::fresh, ".zentrova", ""},
        {"previous without a login",
         [](const fs::path& h) { homeMovePut(h / ".quorvane/notes.txt", "keep"); }, MigrationKind::fresh,
         ".zentrova", ""},
        {"an empty new directory and a previous login",
         [](const fs::path& h) {
             // An empty new directory does not count as in use, and the move goes ahead.
             fs::create_directories(h / ".zentrova");
             homeMovePut(h / ".quorvane/access.key", homeMoveValidKey, 0600);
         },
         MigrationKind::migrated, ".zentrova", ""},
        {"a file where the new directory goes, no previous login",
         [](const fs::path& h) { homeMovePut(h / ".zentrova", "a file"); }, MigrationKind::fellBack,
         ".quorvane", "could not create the new directory: "},
    };
    // A login's umask as many systems set it: what the launch makes is the user's alone all the same.
    const zentrova::testing::ScopedUmask umask(0022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(fresh());
        fs::remove_all(previous());
        // Also clears what an earlier case left beside the new directory under a longer name, such
        // as a lock or a skeleton set aside.
        for (const auto& name : homeMoveNames(home.path(), ".zentrova"))
            fs::remove_all(home / name);
        c.setUp(home.path());
        // Taken after the setup, so the later comparison shows what resolve() itself changed.
        const auto before = homeMoveTree(previous());
        const auto result = make().resolve();
        EXPECT_EQ(result.outcome.kind, c.kind);
        EXPECT_EQ(result.homeURL, home / c.usedName);
        EXPECT_EQ(result.outcome.reason.rfind(c.reasonPrefix, 0), 0u) << result.outcome.reason;
        // In the fallback case a plain file occupies the new directory's place, so there is
        // nowhere to put a marker.
        if (c.kind != MigrationKind::fellBack) {
            EXPECT_TRUE(fs::exists(fresh() / ".zentrova-home")); // stamped when it was missing
            EXPECT_FALSE(fs::exists(home / ".zentrova.migrating.lock"));
        }
        // Only these two outcomes create the directory's layout. An already migrated home is
        // stamped but not checked for logs or modes.
        if (c.kind == MigrationKind::fresh || c.kind == MigrationKind::migrated) {
            EXPECT_TRUE(fs::is_directory(fresh() / "logs"));
            EXPECT_EQ(homeMoveMode(fresh()), 0700u);
            EXPECT_EQ(homeMoveMode(fresh() / "logs"), 0700u);
        }
        // A successful move renames the previous directory away, so it is the one outcome that may
        // change it.
        if (c.kind != MigrationKind::migrated) {
            EXPECT_EQ(homeMoveTree(previous()), before); // left alone
        }
    }

    // A home that is not there yet is made on the way, the user's alone as well.
    auto missingHome = make();
    // Both missing parents have to be created on the way, and the check below starts at the
    // topmost of them.
    missingHome.homeDirectory = home / "not/yet";
    EXPECT_EQ(missingHome.resolve().outcome.kind, MigrationKind::fresh);
    EXPECT_TRUE(fs::is_directory(home / "not/yet/.zentrova/logs"));
    EXPECT_EQ(zentrova::testing::foldersOpenToOthers(home / "not"), std::vector<std::string>{});
}

// Fills the previous directory with one example of each rule for copying, merges it over a
// skeleton and checks the new, the retired and the set-aside directories.
TEST_F(HomeDirMigrationTest, TheMoveCopiesTheTreeWithoutLinksOrTheOldDaemonsStateAndRetiresThePrevious) {
    const auto p = previous();
    // The two private files start out readable by others and must arrive as 0600, while notes.txt
    // keeps its 0644.
    homeMovePut(p / "access.key", homeMoveValidKey, 0644);
    homeMovePut(p / "settings.json", R"({"machineId":"m-1"})", 0644);
    homeMovePut(p / "notes.txt", "shared", 0644);
    // The names logs and tmp are left out only at the top level. Deeper ones are the user's own
    // data and are copied, whereas .DS_Store is dropped at any depth.
    homeMovePut(p / "deep/nested/logs/kept.log", "nested logs stay");
    homeMovePut(p / "deep/tmp/kept", "nested tmp stays");
    homeMovePut(p / "deep/.DS_Store", "never");
    homeMovePut(p / "logs/daemon.log", "left");
    homeMovePut(p / "tmp/x", "left");
    // A state file that names the running process must not lead to a stop request, or the launch
    // would try to stop itself.
    homeMovePut(p / "daemon.state.json", R"({"pid":)" + std::to_string(::getpid()) + "}"); // our own pid
    homeMovePut(p / "server-data/db", "left");
    fs::create_symlink("/etc/hostname", p / "deep/link");
    // The folder is made read-only after it is filled. Its copy must be 0700 so that the inner
    // file can be written there. The retired original stays 0500, so the test reopens it at the
    // end to let the temporary home be removed.
    fs::create_directories(p / "locked");
    homeMovePut(p / "locked/inner", "x");
    ::chmod((p / "locked").c_str(), 0500);
    // A skeleton ~/.zentrova with a shim in bin/ and a file the copy also has.
    homeMovePut(fresh() / "bin/claude-zentrova", "#!/bin/sh\n", 0755);
    // Both sides have notes.txt and the previous directory's text must win, while the shim, which
    // only the skeleton has, survives the merge.
    homeMovePut(fresh() / "notes.txt", "skeleton's");
    bool stopped = false;
    auto m = make();
    m.legacyDaemonStopper = [&](const fs::path&) { stopped = true; };

    const auto result = m.resolve();
    ASSERT_EQ(result.outcome.kind, MigrationKind::migrated) << result.outcome.reason;
    EXPECT_EQ(result.homeURL, fresh());
    EXPECT_FALSE(stopped); // the state file names this process

    const auto n = fresh();
    EXPECT_EQ(*platform::Files::read(n / "notes.txt"), "shared");
    EXPECT_EQ(homeMoveMode(n / "notes.txt"), 0644u);
    EXPECT_EQ(homeMoveMode(n / "access.key"), 0600u);
    EXPECT_EQ(homeMoveMode(n / "settings.json"), 0600u);
    EXPECT_EQ(homeMoveMode(n / "locked"), 0700u);
    EXPECT_EQ(*platform::Files::read(n / "deep/nested/logs/kept.log"), "nested logs stay");
    EXPECT_TRUE(fs::exists(n / "deep/tmp/kept"));
    EXPECT_EQ(*platform::Files::read(n / "bin/claude-zentrova"), "#!/bin/sh\n");
    // For logs only the old file is checked, because a migrated home gets a logs directory of its
    // own.
    for (const auto* gone : {"deep/.DS_Store", "logs/daemon.log", "tmp", "daemon.state.json", "server-data"})
        EXPECT_FALSE(fs::exists(n / gone)) << gone;
    // Asks about the link itself. A plain exists() follows links and would also say no for a
    // dangling one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(n / "deep/link")));
    EXPECT_TRUE(logged("skipped symlink deep/link"));
    const auto marker = platform::json::parse(*platform::Files::read(n / ".zentrova-home"));
    EXPECT_EQ(marker["migratedFrom"], p.string());
    EXPECT_EQ(marker["schema"], 1);

    EXPECT_FALSE(fs::exists(p));
    const auto retired = homeMoveNames(home.path(), ".quorvane.pre-zentrova-");
    // The name carries the time of the simulated clock, which is why it can be compared exactly.
    ASSERT_EQ(retired.size(), 1u);
    EXPECT_EQ(retired[0], ".quorvane.pre-zentrova-" + HomeDirMigration::utcStamp(virtualNow));
    // The skeleton is kept under its own name instead of being deleted.
    EXPECT_EQ(homeMoveNames(home.path(), ".zentrova.pre-merge-").size(), 1u);
    // This prefix covers the copy in progress as well as the lock, so both must be gone.
    EXPECT_TRUE(homeMoveNames(home.path(), ".zentrova.migrating").empty());
    ::chmod((home / retired[0] / "locked").c_str(), 0700);
    EXPECT_TRUE(logged("migrated " + p.string() + " -> " + n.string()));
}

// Each case breaks one step and expects the same end: the exact reason, the previous directory
// unchanged and in use, and no half-made copy or lock left.
TEST_F(HomeDirMigrationTest, EachFailingStepLeavesThePreviousDirectoryWholeAndInUse) {
    struct Case {
        std::string name;
        std::function<void(HomeDirMigration&)> arrange;
        std::string reason;
        int stopperCalls = 0;
    };
    const std::vector<Case> cases{
        {"credentials that do not parse",
         [](HomeDirMigration& m) {
             // Overwrites the good key from the common setup. The move still starts, so the file's
             // presence alone triggers it, and the bad content is caught only when the copy is
             // verified.
             homeMovePut(m.homeDirectory / ".quorvane/access.key", R"({"other":1})", 0600);
         },
         "verification failed: access.key in the copy does not parse"},
        {"a file that cannot be copied",
         [](HomeDirMigration& m) {
             // The hook runs before a file is copied. What it throws becomes the reason, preceded
             // by the file's path relative to the previous directory.
             m.beforeCopy = [](const fs::path& file) {
                 if (file.filename() == "b.txt")
                     throw std::runtime_error("No space left on device");
             };
         },
         "copy failed: sub/b.txt: No space left on device"},
        {"the old daemon does not stop",
         [](HomeDirMigration& m) {
             // The stub reports this pid as alive for good, so the stop request is made once and
             // the wait for the daemon runs out.
             homeMovePut(m.homeDirectory / ".quorvane/daemon.state.json", R"({"pid":999999})");
             m.processIsAlive = [](std::int32_t pid) { return pid == 999999; };
         },
         "the previous background service (pid 999999) is still running", 1},
        {"a file appeared where the copy goes",
         [](HomeDirMigration& m) {
             // The file must appear after the launch has looked at the directories, so it is made
             // during the copy. The hook runs for several files, hence the check that it is not
             // there yet.
             m.beforeCopy = [home = m.homeDirectory](const fs::path&) {
                 if (!fs::exists(home / ".zentrova"))
                     homeMovePut(home / ".zentrova", "appeared meanwhile");
             };
         },
         "rename failed: File exists"},
    };
    // The case that creates a file must stay last: every pass begins by deleting the new path, and
    // the check after the loop reads what that case left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(fresh());
        fs::remove_all(previous());
        homeMovePut(previous() / "access.key", homeMoveValidKey, 0600);
        homeMovePut(previous() / "a.txt", "a");
        homeMovePut(previous() / "sub/b.txt", "b");
        auto m = make();
        int stops = 0;
        m.legacyDaemonStopper = [&](const fs::path&) { ++stops; };
        m.stopWaitSeconds = 1;
        // Runs after the common setup, so a case can replace files and hooks, and before the
        // snapshot, so its own changes are not mistaken for the migration's.
        c.arrange(m);
        const auto before = homeMoveTree(previous());
        const auto result = m.resolve();
        EXPECT_EQ(result.outcome.kind, MigrationKind::fellBack);
        EXPECT_EQ(result.outcome.reason, c.reason);
        EXPECT_EQ(result.homeURL, previous());
        EXPECT_EQ(homeMoveTree(previous()), before);
        EXPECT_EQ(stops, c.stopperCalls);
        EXPECT_TRUE(homeMoveNames(home.path(), ".zentrova.migrating").empty());
        // Asks for a directory and not for mere existence, because the last case leaves a plain
        // file there.
        EXPECT_FALSE(fs::is_directory(fresh()));
        EXPECT_TRUE(logged("migration failed (" + c.reason + "); staying on " + previous().string()));
    }
    // The file that appeared meanwhile is still the one that appeared.
    EXPECT_EQ(*platform::Files::read(fresh()), "appeared meanwhile");
}

TEST(HomeDirMigrationCredentialsTest, WhatCountsAsCredentialsThatParse) {
    // Both keys are 44 base64 characters. One padding sign leaves 33 - 1 = 32 bytes, two leave 31,
    // so only the first has the required length.
    const std::string key32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    const std::string key31 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";
    // Either a public key of 32 bytes or a non-empty base64 secret is enough. A key of the wrong
    // length is therefore harmless beside a good secret, but fails alone.
    const std::vector<std::pair<std::string, bool>> cases{
        {R"({"encryption":{"publicKey":")" + key32 + R"("}})", true},
        {R"({"encryption":{"publicKey":")" + key31 + R"("},"secret":"c2VjcmV0"})", true},
        {R"({"encryption":{"publicKey":")" + key31 + R"("}})", false},
        {R"({"secret":"c2VjcmV0"})", true},
        {R"({"secret":""})", false},
        {R"({"secret":"not base64!"})", false},
        {R"({"other":1})", false},
        {R"(["secret"])", false},
        {"not json", false},
    };
    for (const auto& [text, parses] : cases)
        EXPECT_EQ(HomeDirMigration::credentialsParse(text), parses) << text;
    EXPECT_EQ(HomeDirMigration::machineID(std::string(R"({"machineId":"m"})")), "m");
    // A number is not turned into text: any id that is not a string counts as none.
    EXPECT_EQ(HomeDirMigration::machineID(std::string(R"({"machineId":5})")), std::nullopt);
    EXPECT_EQ(HomeDirMigration::machineID(std::nullopt), std::nullopt);
}

// The comparison reads both files in 1 MiB pieces with one pair of buffers for the whole copy: a
// difference is found wherever it lies relative to those pieces, and a file compared after a larger
// one is not judged by what the buffers still hold from it.
TEST_F(HomeDirMigrationTest, VerificationFindsEveryDifferenceOfBytesOrLength) {
    constexpr std::size_t piece = 1 << 20;
    // Two full pieces and a tail of 123 bytes, 2097275 in all, so the reading needs a third,
    // partial round.
    const std::string large(2 * piece + 123, 'a');
    // Takes the text by value, so `large` itself stays unchanged for the other cases.
    auto changedAt = [](std::string text, std::size_t at) {
        text[at] = 'b';
        return text;
    };
    struct Case {
        std::string name;
        std::string source;
        std::optional<std::string> copy; // none: the copy is missing
        bool same;
    };
    // The changed bytes lie on both sides of the first piece's end, and the lengths one below and
    // one above a piece test the end of file there. In the "aa" case the buffers are still full of
    // 'a', so a check that ignored how many bytes were read would call the files equal.
    const std::vector<Case> cases{
        {"empty", "", "", true},
        {"one piece exactly", std::string(piece, 'a'), std::string(piece, 'a'), true},
        {"several pieces and a tail", large, large, true},
        {"first byte", large, changedAt(large, 0), false},
        {"last byte of the first piece", large, changedAt(large, piece - 1), false},
        {"first byte of the second piece", large, changedAt(large, piece), false},
        {"last byte of the file", large, changedAt(large, large.size() - 1), false},
        {"copy one byte short of a piece", std::string(piece, 'a'), std::string(piece - 1, 'a'), false},
        {"copy one byte beyond a piece", std::string(piece, 'a'), std::string(piece + 1, 'a'), false},
        {"copy empty", "a", "", false},
        {"copy short by a byte the buffers still hold", "aa", "a", false},
        {"copy missing", "a", std::nullopt, false},
    };
    const auto source = home / "source";
    const auto copy = home / "copy";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(source);
        fs::remove_all(copy);
        // Compared first: an equal file larger than every case, which fills both buffers.
        homeMovePut(source / "before", large);
        homeMovePut(copy / "before", large);
        homeMovePut(source / "f", c.source);
        if (c.copy)
            homeMovePut(copy / "f", *c.copy);
        const auto m = make();
        std::optional<std::string> error;
        try {
            // The copy is passed before the source. "before" has to pass for "f" to be reached,
            // and a missing copy gives the same message as a differing one.
            m.verify({"before", "f"}, copy, source);
        } catch (const HomeDirMigration::MigrationError& e) {
            error = e.description();
        }
        if (c.same)
            EXPECT_EQ(error, std::nullopt);
        else
            EXPECT_EQ(error, std::optional<std::string>("verification failed: f differs from the original"));
    }
}

// Places a lock by hand, varies its pid file and age, and checks that only a dead holder is
// replaced, at once, while every other lock is waited for and then respected.
TEST_F(HomeDirMigrationTest, TheLockIsTakenOverFromADeadHolderAndWaitedForOtherwise) {
    struct Case {
        std::string name;
        std::optional<std::string> pidFile; // none: no pid file at all
        std::chrono::seconds lockAge;
        MigrationKind kind;
        bool waits;
    };
    // The parent process stands for another live holder. The test's own pid is tried as well and
    // does not let the launch pass.
    const auto self = std::to_string(::getpid());
    const auto parent = std::to_string(::getppid());
    const std::vector<Case> cases{
        {"a dead holder", "999999", std::chrono::seconds(0), MigrationKind::migrated, false},
        // A lock without a readable pid may be a live mover's whose pid write failed: held, at any age.
        {"an empty pid file, older than the wait", "", std::chrono::seconds(61), MigrationKind::fellBack,
         true},
        {"no pid file, older than the wait", std::nullopt, std::chrono::seconds(120), MigrationKind::fellBack,
         true},
        {"an empty pid file just made", "", std::chrono::seconds(0), MigrationKind::fellBack, true},
        {"a pid file that is no number", "12ab", std::chrono::seconds(3600), MigrationKind::fellBack, true},
        {"a pid of 0", "0", std::chrono::seconds(3600), MigrationKind::fellBack, true},
        {"a live holder", parent, std::chrono::seconds(0), MigrationKind::fellBack, true},
        {"this very process", self, std::chrono::seconds(0), MigrationKind::fellBack, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(fresh());
        fs::remove_all(previous());
        fs::remove_all(home / ".zentrova.migrating.lock");
        // The log and the sleep counter belong to the fixture and would otherwise carry over from
        // the case before.
        logLines.clear();
        sleeps = 0;
        homeMovePut(previous() / "access.key", homeMoveValidKey, 0600);
        const auto lock = home / ".zentrova.migrating.lock";
        fs::create_directories(lock);
        if (c.pidFile)
            homeMovePut(lock / "pid", *c.pidFile);
        // The age is set after the pid file is written, because creating a file inside the
        // directory renews its modification time.
        const auto made = std::time(nullptr) - c.lockAge.count();
        const struct utimbuf times { made, made };
        ::utime(lock.c_str(), &times);
        // A case that waits moves the simulated clock 60 s ahead. Starting again from the real
        // time keeps it in step with the lock's real timestamp.
        virtualNow = HomeDirMigration::Clock::now();
        auto m = make();
        // Makes 999999 the only dead pid, whatever processes the machine is running.
        m.processIsAlive = [](std::int32_t pid) { return pid != 999999; };

        const auto result = m.resolve();
        EXPECT_EQ(result.outcome.kind, c.kind) << result.outcome.reason;
        EXPECT_EQ(sleeps > 0, c.waits) << sleeps;
        if (c.kind == MigrationKind::fellBack) {
            EXPECT_EQ(result.outcome.reason, "another Zentrova process is moving the data directory");
            EXPECT_TRUE(logged("another process has held " + lock.string() + " for 60 s; staying on " +
                               previous().string()));
            EXPECT_TRUE(fs::exists(lock)); // the holder's, left alone
            // At least 600 sleeps over 60 s means the lock is looked at about every 100 ms or more
            // often, so a release is noticed soon.
            EXPECT_GE(sleeps, 600);
        } else {
            EXPECT_FALSE(fs::exists(lock));
            // No lock set aside during the takeover may stay behind either.
            EXPECT_TRUE(homeMoveNames(home.path(), ".zentrova.migrating.lock.stale-").empty());
        }
    }
}

// Whether the lock is removed at the end depends on the pid in it: a missing pid still lets its
// creator remove it, another process's pid does not.
TEST_F(HomeDirMigrationTest, TheLockItsCreatorMadeIsRemovedEvenWhenItsPidIsGone) {
    homeMovePut(previous() / "access.key", homeMoveValidKey, 0600);
    auto m = make();
    const auto lock = home / ".zentrova.migrating.lock";
    // Runs while the copy is under way, when this launch already holds the lock.
    m.beforeCopy = [&](const fs::path&) { fs::remove(lock / "pid"); };
    EXPECT_EQ(m.resolve().outcome.kind, MigrationKind::migrated);
    EXPECT_FALSE(fs::exists(lock));

    // A lock that another process holds under its pid stays.
    fs::remove_all(fresh());
    // Puts the retired directory back under its old name so that the same migration has something
    // to move a second time.
    fs::rename(home / homeMoveNames(home.path(), ".quorvane.pre-zentrova-").at(0), previous());
    m.beforeCopy = [&](const fs::path&) { homeMovePut(lock / "pid", std::to_string(::getppid())); };
    EXPECT_EQ(m.resolve().outcome.kind, MigrationKind::migrated);
    EXPECT_TRUE(fs::exists(lock));
}

// Only the copy named after a live process other than this one stays. A copy under our own pid
// must be a leftover, since this launch has not started one, and names without a valid pid belong
// to nobody.
TEST_F(HomeDirMigrationTest, LeftoverCopiesAreRemovedUnlessALiveProcessIsStillCopying) {
    const auto other = std::to_string(::getppid());
    for (const auto& name :
         {".zentrova.migrating-" + other, ".zentrova.migrating-" + std::to_string(::getpid()),
          std::string(".zentrova.migrating-999999"), std::string(".zentrova.migrating-abc"),
          std::string(".zentrova.migrating-")})
        homeMovePut(home / name / "file", "x");
    auto m = make();
    m.processIsAlive = [](std::int32_t pid) { return pid != 999999; };
    // There is nothing to move here, so the cleaning up does not depend on a migration taking
    // place.
    EXPECT_EQ(m.resolve().outcome.kind, MigrationKind::fresh);
    EXPECT_EQ(homeMoveNames(home.path(), ".zentrova.migrating-"),
              std::vector<std::string>{".zentrova.migrating-" + other});
}

// A flush writes the lines added since the last one. If it did not empty the buffer, "first" would
// be written again and the file would have three lines.
TEST_F(HomeDirMigrationTest, TheLogBufferAppendsOnEachFlushAndWritesNothingWhenEmpty) {
    HomeDirMigrationLogBuffer buffer;
    const auto target = home / "target";
    buffer.flush(target);
    EXPECT_FALSE(fs::exists(target));
    buffer.add("first");
    buffer.flush(target);
    buffer.add("second");
    buffer.flush(target);
    const auto text = *platform::Files::read(target / "logs/home-migration.log");
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("Z first\n"), std::string::npos);
    // The last eight characters are the space, the six letters of the word and the line break.
    EXPECT_EQ(text.substr(text.size() - 8), " second\n");
    // Each line begins with a UTC time such as 2026-09-27T04:00:00Z, with a dash at index 4 and
    // the Z at index 19.
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[19], 'Z');
}

// An empty variable counts as unset, a set one means the home was chosen explicitly, and a marker
// in the new directory means the decision has already been made.
TEST_F(HomeDirMigrationTest, TheLaunchWaitsForAMoveOnlyWithoutAHomeOfItsOwn) {
    homeMovePut(previous() / "settings.json", "{}");
    auto m = make();
    EXPECT_TRUE(HomeDirStartup::launchNeedsMigration(m, {}));
    EXPECT_TRUE(HomeDirStartup::launchNeedsMigration(m, {{"ZENTROVA_HOME_DIR", ""}}));
    EXPECT_FALSE(HomeDirStartup::launchNeedsMigration(m, {{"ZENTROVA_HOME_DIR", "/tmp/elsewhere"}}));
    homeMovePut(fresh() / ".zentrova-home", "{}");
    EXPECT_FALSE(HomeDirStartup::launchNeedsMigration(m, {}));
}

// MARK: - Real processes

/// Run by the tests below in a child process of this binary: one launch's decision for the home in
/// the environment, its outcome written beside it.
TEST(HomeDirMigrationChild, Resolve) {
    // In an ordinary run the variable is absent and the test skips itself. Only a parent test sets
    // it, to the temporary home to work on.
    const char* homeDir = std::getenv("ZENTROVA_HOME_MOVE_CHILD");
    if (homeDir == nullptr)
        GTEST_SKIP() << "only run as a child process of the tests below";
    // The clock, the sleeping and the check for live processes keep their defaults here, so the
    // lock is exercised between real processes.
    HomeDirMigration m;
    m.homeDirectory = homeDir;
    m.ownPID = static_cast<std::int32_t>(::getpid());
    if (std::getenv("ZENTROVA_HOME_MOVE_SLOW") != nullptr) {
        // Slows each copied file by 5 ms and leaves a file that tells the parent the copying has
        // begun.
        m.beforeCopy = [home = m.homeDirectory](const fs::path&) {
            homeMovePut(home / "copying", "");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
    }
    const auto result = m.resolve();
    // Indexed by the enum's numeric value, so the order must follow the declaration of the outcome
    // kinds.
    const char* names[] = {"alreadyMigrated", "fresh", "migrated", "fellBack"};
    // The pid in the name keeps two children in one home apart, and the parent finds each result
    // by the pid it started.
    homeMovePut(m.homeDirectory / ("outcome-" + std::to_string(::getpid())),
                names[static_cast<int>(result.outcome.kind)]);
}

// Must match the suite and test name above, since it selects the one test the child runs.
constexpr const char* homeMoveChild = "HomeDirMigrationChild.Resolve";

/// The environment of a child that decides for `home`, slowly.
std::map<std::string, std::string> homeMoveChildEnvironment(const fs::path& home) {
    return zentrova::testing::ChildTestRun::environmentWith(
        {{"ZENTROVA_HOME_MOVE_CHILD", home.string()}, {"ZENTROVA_HOME_MOVE_SLOW", "1"}});
}

// Spreads the files over ten folders, each file with 4096 equal letters. File 37 becomes
// data/7/f37 and is filled with 'l', as 37 % 26 is 11. Nothing here is excluded from a copy, so
// callers can expect every entry to arrive.
void homeMoveFillPrevious(const fs::path& previous, int files) {
    homeMovePut(previous / "access.key", homeMoveValidKey, 0600);
    homeMovePut(previous / "settings.json", R"({"machineId":"m-2"})", 0600);
    for (int i = 0; i < files; ++i)
        homeMovePut(previous / ("data/" + std::to_string(i % 10) + "/f" + std::to_string(i)),
                    std::string(4096, 'a' + i % 26));
}

TEST_F(HomeDirMigrationTest, TwoProcessesDecidingAtOnceMoveOnce) {
    // With 5 ms for each file the copy takes at least 1.5 s, which gives the second child time to
    // meet the first one's lock.
    homeMoveFillPrevious(previous(), 300);
    const auto before = homeMoveTree(previous());
    zentrova::testing::ChildTestRun first(homeMoveChild, homeMoveChildEnvironment(home.path()));
    zentrova::testing::ChildTestRun second(homeMoveChild, homeMoveChildEnvironment(home.path()));
    ASSERT_GT(first.pid(), 0);
    ASSERT_GT(second.pid(), 0);
    // Either child may win, so the outcomes are compared without regard to order. The loser has to
    // wait and then find the move done, not fall back.
    std::multiset<std::string> outcomes;
    for (auto* child : {&first, &second}) {
        EXPECT_EQ(child->wait(std::chrono::seconds(120)), std::optional<int>(0));
        outcomes.insert(
            platform::Files::read(home / ("outcome-" + std::to_string(child->pid()))).value_or("none"));
    }
    EXPECT_EQ(outcomes, (std::multiset<std::string>{"alreadyMigrated", "migrated"}));
    // Checked in one direction only, because the new directory also gains a marker and logs.
    // Indexing a missing path gives an empty text, which differs from any expected content.
    auto after = homeMoveTree(fresh());
    for (const auto& [rel, content] : before)
        EXPECT_EQ(after[rel], content) << rel;
    EXPECT_FALSE(fs::exists(home / ".zentrova.migrating.lock"));
}

// Kills a real child while it copies, checks what it left behind, and then lets a launch in this
// process clean up and finish the move.
TEST_F(HomeDirMigrationTest, AProcessKilledMidCopyLeavesThePreviousWholeForTheNextLaunch) {
    homeMoveFillPrevious(previous(), 400);
    const auto before = homeMoveTree(previous());
    zentrova::testing::ChildTestRun child(homeMoveChild, homeMoveChildEnvironment(home.path()));
    ASSERT_GT(child.pid(), 0);
    const auto startBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the child's first copied file instead of a fixed time, and gives up after 60 s so
    // that a child that never starts cannot hang the test.
    while (!fs::exists(home / "copying") && std::chrono::steady_clock::now() < startBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // About 20 files at 5 ms each, well short of the 400, so the kill lands in the middle of the
    // copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child.kill();
    // 128 + 9 = 137 stands for an end by SIGKILL. Any other status means the child finished first
    // and the checks below would prove nothing.
    ASSERT_EQ(child.status(), std::optional<int>(128 + SIGKILL)) << "it ended before the kill";
    fs::remove(home / "copying");

    EXPECT_EQ(homeMoveTree(previous()), before);
    EXPECT_FALSE(fs::is_directory(fresh()));
    EXPECT_TRUE(fs::exists(home / ".zentrova.migrating.lock")); // the dead process's
    EXPECT_EQ(homeMoveNames(home.path(), ".zentrova.migrating-").size(), 1u);

    auto m = make();
    // The check uses the real process table here, as the pid in the lock belonged to a real
    // process that is now gone.
    m.processIsAlive = HomeDirMigration::defaultProcessIsAlive;
    const auto result = m.resolve();
    ASSERT_EQ(result.outcome.kind, MigrationKind::migrated) << result.outcome.reason;
    // The dead child's lock must be taken over at once, without a single wait.
    EXPECT_EQ(sleeps, 0);
    auto after = homeMoveTree(fresh());
    for (const auto& [rel, content] : before)
        EXPECT_EQ(after[rel], content) << rel;
    EXPECT_TRUE(homeMoveNames(home.path(), ".zentrova.migrating").empty());
}

} // namespace
