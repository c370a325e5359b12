/*
 * Checks a cache that sits between the readers of the process table and the source that walks it.
 * A counting fake stands in for the source and a hand-moved clock for real time, so an age such as
 * 249 ms is exact. The tests change the fake's table without telling the cache, then judge from
 * the pids returned and from the fake's counters whether an answer was kept or read anew. The last
 * two tests use the shared cache on the real system and a missing source.
 */
#include "platform/process/ProcessSnapshotCache.hpp"

#include "platform/runtime/Clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unistd.h>

namespace zentrova::platform {
namespace {

using namespace std::chrono_literals;

/// A table that counts its reads and answers the processes it is told to.
class CountingProcessListing final : public ProcessListing {
public:
    // The count rises before the pause, and the lock is taken only after it, so overlapping calls
    // would each be counted instead of queuing on the mutex.
    std::vector<ProcessEntry> snapshot() const override {
        ++reads;
        // Long enough for threads asking together to meet inside the read.
        std::this_thread::sleep_for(std::chrono::milliseconds(readPause));
        std::lock_guard guard(mutex);
        return table;
    }
    // Counted apart from `reads`, so that a look at one process can be told from a walk of the
    // whole table.
    std::optional<ProcessEntry> processEntry(std::int32_t pid) const override {
        ++entryReads;
        std::lock_guard guard(mutex);
        for (const auto& e : table)
            if (e.pid == pid)
                return e;
        return std::nullopt;
    }
    // Answers for any pid, in the table or not, and shares `fileReads` with `environment`.
    std::optional<std::string> workingDirectory(std::int32_t pid) const override {
        ++fileReads;
        return "/work/" + std::to_string(pid);
    }
    std::optional<std::vector<std::string>> environment(std::int32_t) const override {
        ++fileReads;
        return std::vector<std::string>{"A=1"};
    }
    void set(std::vector<std::int32_t> pids) {
        std::lock_guard guard(mutex);
        table.clear();
        for (const auto pid : pids) {
            ProcessEntry e;
            e.pid = pid;
            table.push_back(std::move(e));
        }
    }

    // Mutable because the const methods count, and atomic because several threads may call them at
    // once.
    mutable std::atomic<int> reads = 0;
    mutable std::atomic<int> fileReads = 0;
    mutable std::atomic<int> entryReads = 0;
    // In milliseconds. A plain int, so set it before the threads that read it start.
    int readPause = 0;

private:
    mutable std::mutex mutex;
    std::vector<ProcessEntry> table;
};

std::vector<std::int32_t> pidsOf(const std::vector<ProcessEntry>& entries) {
    std::vector<std::int32_t> out;
    for (const auto& e : entries)
        out.push_back(e.pid);
    return out;
}

TEST(ProcessSnapshotCacheTest, ReadersWithinTheLifetimeShareOneReadAndAfterItReadAfresh) {
    auto source = std::make_shared<CountingProcessListing>();
    source->set({1, 40});
    ManualClock clock;
    ProcessSnapshotCache cache(source, clock, 250ms);

    EXPECT_EQ(pidsOf(cache.snapshot()), (std::vector<std::int32_t>{1, 40}));
    source->set({1, 40, 41});
    clock.advance(249ms);
    EXPECT_EQ(pidsOf(cache.snapshot()), (std::vector<std::int32_t>{1, 40})) << "the first read, kept";
    EXPECT_EQ(source->reads, 1);

    // 249 + 1 = 250 ms: a table exactly as old as the lifetime is already too old.
    clock.advance(1ms);
    EXPECT_EQ(pidsOf(cache.snapshot()), (std::vector<std::int32_t>{1, 40, 41}));
    EXPECT_EQ(source->reads, 2);
    // The lifetime runs from the fresh read, not from the first.
    clock.advance(100ms);
    // The clock stands at 350 ms and the second read was at 250 ms, so the table is 100 ms old.
    // Counted from the first read it would be 350 ms old and cost a third read.
    cache.snapshot();
    EXPECT_EQ(source->reads, 2);

    // A single process's files are never kept.
    EXPECT_EQ(cache.workingDirectory(41), "/work/41");
    EXPECT_EQ(cache.workingDirectory(41), "/work/41");
    EXPECT_TRUE(cache.environment(41));
    // Two working directories and one environment: each call reached the source.
    EXPECT_EQ(source->fileReads, 3);
}

TEST(ProcessSnapshotCacheTest, OneProcessComesFromAFreshTableElseFromTheSourcesLookAtIt) {
    auto source = std::make_shared<CountingProcessListing>();
    source->set({1, 40});
    ManualClock clock;
    ProcessSnapshotCache cache(source, clock, 250ms);

    cache.snapshot();
    source->set({1, 40, 41});
    ASSERT_TRUE(cache.processEntry(40));
    EXPECT_EQ(cache.processEntry(40)->pid, 40);
    EXPECT_FALSE(cache.processEntry(41)) << "not in the table of this moment";
    EXPECT_EQ(source->entryReads, 0);

    // The table has now expired. Pid 41 is asked for twice and the unknown 42 once, so the source
    // is looked at three times: neither a found nor a missing process is kept.
    clock.advance(250ms);
    ASSERT_TRUE(cache.processEntry(41));
    EXPECT_EQ(cache.processEntry(41)->pid, 41);
    EXPECT_FALSE(cache.processEntry(42));
    EXPECT_EQ(source->entryReads, 3);
    EXPECT_EQ(source->reads, 1) << "no walk of the table for one process";
}

TEST(ProcessSnapshotCacheTest, AnEmptyTableIsNotKept) {
    auto source = std::make_shared<CountingProcessListing>();
    ManualClock clock;
    ProcessSnapshotCache cache(source, clock, 250ms);

    // The clock never moves in this test, so the second read can only come from the empty answer
    // not being kept.
    EXPECT_TRUE(cache.snapshot().empty());
    source->set({7});
    EXPECT_EQ(pidsOf(cache.snapshot()), (std::vector<std::int32_t>{7}));
    EXPECT_EQ(source->reads, 2);
}

TEST(ProcessSnapshotCacheTest, ThreadsAskingTogetherWaitForTheOneRead) {
    auto source = std::make_shared<CountingProcessListing>();
    source->set({3});
    source->readPause = 20;
    ManualClock clock;
    ProcessSnapshotCache cache(source, clock, 250ms);

    std::vector<std::thread> askers;
    std::atomic<int> answered = 0;
    // The clock stands still, so a thread that comes after the read has ended still finds the
    // table fresh; the count of one does not depend on all four meeting inside it.
    for (int i = 0; i < 4; ++i)
        askers.emplace_back([&] {
            if (pidsOf(cache.snapshot()) == std::vector<std::int32_t>{3})
                ++answered;
        });
    for (auto& t : askers)
        t.join();
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(source->reads, 1);
}

TEST(ProcessSnapshotCacheTest, TheSharedCacheReadsThisProcess) {
    const auto table = ProcessSnapshotCache::shared()->snapshot();
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [](const auto& e) { return e.pid == ::getpid(); }));
}

TEST(ProcessSnapshotCacheTest, ASourceIsRequired) {
    ManualClock clock;
    EXPECT_THROW(ProcessSnapshotCache(nullptr, clock), std::invalid_argument);
}

} // namespace
} // namespace zentrova::platform
