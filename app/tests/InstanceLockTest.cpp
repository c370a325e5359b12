// The instance lock on its own: what lies at the lock file's path and what a start makes of it, a
// holder named, starts that replace one file at one moment, a start that takes the file directly
// while another replaces it, a file system that keeps no mode, and a look that makes nothing.

#include "app/AppMain/InstanceLock.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using zentrova::app::InstanceLock;
namespace fs = std::filesystem;

namespace instance_lock_test {

/// Whether `fd` is the file at `path`.
bool isFileAt(int fd, const fs::path& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_ino == named.st_ino &&
           open.st_dev == named.st_dev;
}

/// Whether another open file of the lock at `path` finds it held.
bool heldByAnother(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

/// The names in `folder` other than the lock file: what a start left beside it.
std::vector<std::string> othersIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != InstanceLock::fileName)
            names.push_back(entry.path().filename().string());
    return names;
}

} // namespace instance_lock_test

// The test binary's side of the lock's seam: what the test that runs set, read under a lock by
// every start's thread.
namespace zentrova::app::instance_lock_seam {

namespace {

struct SeamHooks {
    std::function<void(Step)> atStep;
    std::function<bool(const struct stat&)> ownersAlone;
};

std::mutex seamMutex;
SeamHooks seamHooks;

SeamHooks currentHooks() {
    const std::lock_guard<std::mutex> hold(seamMutex);
    return seamHooks;
}

} // namespace

void atStep(Step step) {
    if (const auto hooks = currentHooks(); hooks.atStep)
        hooks.atStep(step);
}

std::optional<bool> ownersAlone(const struct stat& file) {
    if (const auto hooks = currentHooks(); hooks.ownersAlone)
        return hooks.ownersAlone(file);
    return std::nullopt;
}

} // namespace zentrova::app::instance_lock_seam

namespace instance_lock_test {

namespace seam = zentrova::app::instance_lock_seam;

/// Sets the seam's hooks for the test, and puts the real behaviour back when the test ends.
struct Hooks {
    Hooks(std::function<void(seam::Step)> atStep, std::function<bool(const struct stat&)> ownersAlone) {
        using namespace zentrova::app::instance_lock_seam;
        const std::lock_guard<std::mutex> hold(seamMutex);
        seamHooks = {std::move(atStep), std::move(ownersAlone)};
    }
    Hooks(const Hooks&) = delete;
    Hooks& operator=(const Hooks&) = delete;
    ~Hooks() {
        using namespace zentrova::app::instance_lock_seam;
        const std::lock_guard<std::mutex> hold(seamMutex);
        seamHooks = {};
    }
};

TEST(InstanceLockTest, WhateverLiesAtThePathTheStartHoldsAFileOfItsOwnThere) {
    zentrova::testing::TempDir dir("instance-lock-kinds");
    struct Case {
        const char* name;
        std::function<void(const fs::path& lock, const fs::path& aside)> make;
        /// Whether the file found is kept (the same inode locked) rather than replaced.
        bool kept;
    };
    const auto file = [](const fs::path& path, unsigned mode) {
        std::ofstream(path).put('\n');
        ::chmod(path.c_str(), mode);
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&, const fs::path&) {}, false},
        {"the user's own", [&](const fs::path& lock, const fs::path&) { file(lock, 0600); }, true},
        {"open to others", [&](const fs::path& lock, const fs::path&) { file(lock, 0644); }, false},
        {"read-only", [&](const fs::path& lock, const fs::path&) { file(lock, 0444); }, false},
        {"a second name of another file",
         [&](const fs::path& lock, const fs::path& aside) {
             file(aside / "snapshot.lock", 0600);
             fs::create_hard_link(aside / "snapshot.lock", lock);
         },
         false},
        {"a link",
         [&](const fs::path& lock, const fs::path& aside) {
             file(aside / "target", 0600);
             fs::create_symlink(aside / "target", lock);
         },
         false},
        {"a link that leads nowhere",
         [](const fs::path& lock, const fs::path& aside) { fs::create_symlink(aside / "nowhere", lock); },
         false},
        {"an empty folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = dir / c.name / "Zentrova";
        const auto aside = dir / c.name / "aside";
        fs::create_directories(folder);
        fs::create_directories(aside);
        const auto path = folder / InstanceLock::fileName;
        c.make(path, aside);
        struct stat before {};
        const bool existed = ::lstat(path.c_str(), &before) == 0;
        const auto lock = InstanceLock::take(folder);
        ASSERT_EQ(lock.status(), InstanceLock::Status::taken) << std::strerror(lock.error());
        EXPECT_FALSE(lock.keepsNoModes());
        EXPECT_TRUE(isFileAt(lock.descriptor(), path));
        EXPECT_TRUE(heldByAnother(path));
        struct stat now {};
        ASSERT_EQ(::fstat(lock.descriptor(), &now), 0);
        EXPECT_TRUE(S_ISREG(now.st_mode));
        EXPECT_EQ(now.st_mode & 07777, 0600u);
        EXPECT_EQ(now.st_nlink, 1u);
        if (existed) {
            EXPECT_EQ(now.st_ino == before.st_ino, c.kept);
        }
        EXPECT_TRUE(othersIn(folder).empty()) << othersIn(folder).front();
        // What lay elsewhere is untouched: a link's target, the other name of a file.
        for (const auto& entry : fs::directory_iterator(aside))
            if (fs::is_regular_file(entry.symlink_status())) {
                EXPECT_EQ(zentrova::testing::fileMode(entry.path()), 0600u) << entry.path();
            }
    }
}

TEST(InstanceLockTest, AHeldLockNamesItsHolderAndALookMakesNothing) {
    zentrova::testing::TempDir dir("instance-lock-held");
    const auto folder = dir / "Zentrova";
    fs::create_directories(folder);
    // A look at a folder with no lock file, or a link in its place, makes and replaces nothing.
    EXPECT_EQ(InstanceLock::look(folder).status(), InstanceLock::Status::free);
    EXPECT_FALSE(fs::exists(folder / InstanceLock::fileName));
    fs::create_symlink(dir / "elsewhere", folder / InstanceLock::fileName);
    EXPECT_EQ(InstanceLock::look(folder).status(), InstanceLock::Status::free);
    EXPECT_TRUE(fs::is_symlink(folder / InstanceLock::fileName));
    fs::remove(folder / InstanceLock::fileName);

    const auto first = InstanceLock::take(folder);
    ASSERT_EQ(first.status(), InstanceLock::Status::taken);
    std::string comm;
    std::getline(std::ifstream("/proc/self/comm"), comm);
    for (const bool looking : {false, true}) {
        SCOPED_TRACE(looking ? "a look" : "a start");
        const auto later = looking ? InstanceLock::look(folder) : InstanceLock::take(folder);
        EXPECT_EQ(later.status(), InstanceLock::Status::held);
        EXPECT_EQ(later.holder().pid, ::getpid());
        EXPECT_EQ(later.holder().program, comm);
        EXPECT_EQ(later.descriptor(), -1);
    }
    EXPECT_TRUE(isFileAt(first.descriptor(), folder / InstanceLock::fileName));
}

TEST(InstanceLockTest, StartsThatReplaceOneFileAtOneMomentLeaveOneHolderOfTheFileAtThePath) {
    zentrova::testing::TempDir dir("instance-lock-race");
    // Each start has made and locked its fresh file before any exchanges: all of them judged the
    // same link, and all exchange at once.
    for (const int starts : {2, 3, 8}) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::to_string(starts) + " starts, round " + std::to_string(round));
            const auto folder = dir / (std::to_string(starts) + "-" + std::to_string(round));
            fs::create_directories(folder);
            fs::create_symlink(dir / "target", folder / InstanceLock::fileName);
            std::mutex mutex;
            std::condition_variable all;
            int waiting = 0;
            const Hooks hooks(
                [&](seam::Step step) {
                    if (step != seam::Step::locked)
                        return;
                    std::unique_lock<std::mutex> hold(mutex);
                    ++waiting;
                    all.notify_all();
                    all.wait_for(hold, std::chrono::seconds(10), [&] { return waiting >= starts; });
                },
                {});
            std::vector<std::optional<InstanceLock>> locks(starts);
            std::vector<std::thread> threads;
            for (int start = 0; start < starts; ++start)
                threads.emplace_back([&, start] { locks[start].emplace(InstanceLock::take(folder)); });
            for (auto& thread : threads)
                thread.join();
            int taken = 0;
            for (const auto& lock : locks) {
                if (lock->status() == InstanceLock::Status::taken) {
                    ++taken;
                    EXPECT_TRUE(isFileAt(lock->descriptor(), folder / InstanceLock::fileName));
                } else {
                    EXPECT_EQ(lock->status(), InstanceLock::Status::held);
                    EXPECT_EQ(lock->holder().pid, ::getpid());
                }
            }
            EXPECT_EQ(taken, 1);
            EXPECT_TRUE(othersIn(folder).empty()) << othersIn(folder).front();
            EXPECT_FALSE(fs::exists(dir / "target"));
        }
    }
}

TEST(InstanceLockTest, AStartHeldBetweenItsExchangeAndItsSwapBackLetsNoOtherStartExchangeTheFileItJudged) {
    zentrova::testing::TempDir dir("instance-lock-order");
    const auto folder = dir / "Zentrova";
    fs::create_directories(folder);
    fs::create_symlink(dir / "target", folder / InstanceLock::fileName);
    // Three starts judge one link. The first replaces it; then the second goes on to its last step
    // and is held there while the third claims and goes on to its own; then the second finishes,
    // then the third. Each waits for the others at most 5 s, so a run where a start never gets there
    // ends all the same.
    static thread_local int role = 0;
    std::mutex mutex;
    std::condition_variable changed;
    int judged = 0;
    bool done[4] = {};
    bool atLast[4] = {};
    const auto waitFor = [&](std::unique_lock<std::mutex>& hold, const std::function<bool()>& until) {
        changed.wait_for(hold, std::chrono::seconds(5), until);
    };
    const Hooks hooks(
        [&](seam::Step step) {
            if (role == 0)
                return;
            std::unique_lock<std::mutex> hold(mutex);
            if (step == seam::Step::locked) {
                ++judged;
                changed.notify_all();
                waitFor(hold, [&] { return judged >= 3; });
                if (role == 2)
                    waitFor(hold, [&] { return done[1]; });
                if (role == 3)
                    waitFor(hold, [&] { return atLast[2] || done[2]; });
            } else if (step == seam::Step::unclaimed) {
                atLast[role] = true;
                changed.notify_all();
                if (role == 2)
                    waitFor(hold, [&] { return atLast[3] || done[3]; });
                if (role == 3)
                    waitFor(hold, [&] { return done[2]; });
            }
        },
        {});
    std::vector<std::optional<InstanceLock>> locks(4);
    std::vector<std::thread> threads;
    for (int start = 1; start <= 3; ++start)
        threads.emplace_back([&, start] {
            role = start;
            locks[start].emplace(InstanceLock::take(folder));
            const std::lock_guard<std::mutex> hold(mutex);
            done[start] = true;
            changed.notify_all();
        });
    for (auto& thread : threads)
        thread.join();
    int taken = 0;
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        if (locks[start]->status() != InstanceLock::Status::taken)
            continue;
        ++taken;
        EXPECT_TRUE(isFileAt(locks[start]->descriptor(), folder / InstanceLock::fileName));
    }
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(heldByAnother(folder / InstanceLock::fileName));
    EXPECT_EQ(othersIn(folder), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "target"));
}

TEST(InstanceLockTest, AStartThatTakesTheJudgedFileDirectlyWhileAnotherReplacesItKeepsThatFileTheLock) {
    zentrova::testing::TempDir dir("instance-lock-taken-meanwhile");
    // The user's own lock file, locked through a descriptor whose taker ended, as another user's flock
    // is: nothing of this user holds it, and a start replaces it. That start is held at a step between
    // its judgment and its exchange; the lock is let go, and another start opens the file and takes
    // its lock directly.
    static thread_local bool replacing = false;
    struct Case {
        const char* name;
        seam::Step step;
    };
    for (const auto& [name, step] : {Case{"made", seam::Step::made}, Case{"locked", seam::Step::locked},
                                     Case{"claimed", seam::Step::claimed}}) {
        SCOPED_TRACE(std::string("held once its fresh file is ") + name);
        const auto folder = dir / name / "Zentrova";
        fs::create_directories(folder);
        const auto path = folder / InstanceLock::fileName;
        std::ofstream(path).put('\n');
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        const pid_t taker = ::fork();
        if (taker == 0)
            ::_exit(::flock(held, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
        int status = 0;
        ASSERT_EQ(::waitpid(taker, &status, 0), taker);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        std::mutex mutex;
        std::condition_variable changed;
        const seam::Step heldAt = step;
        bool atStep = false;
        bool goOn = false;
        const Hooks hooks(
            [&](seam::Step reached) {
                if (!replacing || reached != heldAt)
                    return;
                std::unique_lock<std::mutex> hold(mutex);
                atStep = true;
                changed.notify_all();
                changed.wait_for(hold, std::chrono::seconds(10), [&] { return goOn; });
            },
            {});
        std::optional<InstanceLock> replacer;
        std::thread thread([&] {
            replacing = true;
            replacer.emplace(InstanceLock::take(folder));
        });
        {
            std::unique_lock<std::mutex> hold(mutex);
            changed.wait_for(hold, std::chrono::seconds(10), [&] { return atStep; });
        }
        EXPECT_TRUE(atStep) << "the replacing start never got there";
        ::close(held);
        const auto direct = InstanceLock::take(folder);
        {
            const std::lock_guard<std::mutex> hold(mutex);
            goOn = true;
            changed.notify_all();
        }
        thread.join();
        ASSERT_EQ(direct.status(), InstanceLock::Status::taken);
        EXPECT_TRUE(isFileAt(direct.descriptor(), path));
        EXPECT_TRUE(heldByAnother(path));
        EXPECT_EQ(replacer->status(), InstanceLock::Status::held);
        EXPECT_EQ(replacer->holder().pid, ::getpid());
        EXPECT_EQ(othersIn(folder), std::vector<std::string>{});
    }
}

TEST(InstanceLockTest, TheStartThatTakesTheLockRemovesWhatEndedStartsLeftBesideItAndKeepsWhatOneAtWorkHolds) {
    zentrova::testing::TempDir dir("instance-lock-left");
    const auto folder = dir / "Zentrova";
    fs::create_directories(folder);
    const auto beside = [&](const std::string& name) {
        return folder / ("." + std::string(InstanceLock::fileName) + "." + name);
    };
    const auto file = [](const fs::path& path, unsigned mode) {
        std::ofstream(path).put('\n');
        ::chmod(path.c_str(), mode);
    };
    // Left by starts that ended: a fresh file, a claim (a second name of one), a replaced file and a
    // link under temporary names, a claim of another mode.
    const auto freshLeft = beside("0D6F2C4A-1B3E-4F5A-9C8D-7E6F5A4B3C2D.tmp");
    file(freshLeft, 0600);
    fs::create_hard_link(freshLeft, beside("1.2.replacing"));
    file(beside("2A3B4C5D-6E7F-4A8B-9C0D-1E2F3A4B5C6D.tmp"), 0644);
    fs::create_symlink(dir / "nowhere", beside("3B4C5D6E-7F8A-4B9C-8D1E-2F3A4B5C6D7E.tmp"));
    file(beside("3.4.replacing"), 0444);
    // A start at work: its fresh file, locked, and its claim.
    const auto working = beside("4C5D6E7F-8A9B-4C1D-8E2F-3A4B5C6D7E8F.tmp");
    file(working, 0600);
    fs::create_hard_link(working, beside("5.6.replacing"));
    const int held = ::open(working.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // A lock file of the user's that a start's exchange took out of the path, on its way back: locked
    // by a process of the user, whatever its mode (as on a file system that keeps none).
    const auto outOfThePath = beside("6D7E8F9A-0B1C-4D2E-8F3A-4B5C6D7E8F9A.tmp");
    file(outOfThePath, 0644);
    const int heldOut = ::open(outOfThePath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(heldOut, 0);
    ASSERT_EQ(::flock(heldOut, LOCK_EX | LOCK_NB), 0);
    // Another name beside it that is none of a start's.
    file(folder / "settings.json", 0600);

    const auto lock = InstanceLock::take(folder);
    ASSERT_EQ(lock.status(), InstanceLock::Status::taken);
    std::vector<std::string> left = othersIn(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".instance.lock.4C5D6E7F-8A9B-4C1D-8E2F-3A4B5C6D7E8F.tmp",
                                              ".instance.lock.5.6.replacing",
                                              ".instance.lock.6D7E8F9A-0B1C-4D2E-8F3A-4B5C6D7E8F9A.tmp",
                                              "settings.json"}));
    ::close(heldOut);
    ::close(held);
}

TEST(InstanceLockTest, OnAFileSystemThatKeepsNoModeTheFreshFileIsTheLockAfterOneReplacement) {
    zentrova::testing::TempDir dir("instance-lock-no-modes");
    const auto folder = dir / "Zentrova";
    fs::create_directories(folder);
    // As on vfat with an fmask: every file shows the same owner and mode, open to others.
    int exchanges = 0;
    const Hooks hooks([&](seam::Step step) { exchanges += step == seam::Step::locked ? 1 : 0; },
                      [](const struct stat&) { return false; });
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        exchanges = 0;
        const auto lock = InstanceLock::take(folder);
        ASSERT_EQ(lock.status(), InstanceLock::Status::taken);
        EXPECT_TRUE(lock.keepsNoModes());
        EXPECT_EQ(exchanges, 1);
        EXPECT_TRUE(isFileAt(lock.descriptor(), folder / InstanceLock::fileName));
        EXPECT_TRUE(othersIn(folder).empty());
    }
}

} // namespace instance_lock_test
