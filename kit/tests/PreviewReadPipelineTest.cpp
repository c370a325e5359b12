// The file preview's read pipeline in virtual time: local timers within the budget, retries with their
// pauses, the switch from a silent session to the daemon and back, stats from listings and probes, the
// range probe of large files, and reads again after a change.

#include "kit/LocalPreview/PreviewReadPipeline.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/LocalPreview/FileRangeError.hpp"
#include "kit/LocalPreview/PreviewPipelineError.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zentrova::kit {
namespace {

using platform::Async;
using platform::Bytes;
using platform::Json;
using namespace std::chrono_literals;

/// How one route of the scripted computer behaves.
enum class RouteMode { answer, silent, transient, permanent };

/// A computer with files, reachable over a session route and a daemon route.
struct PipelineComputer {
    // An unlisted file is left out of listings but can still be read, which forces the pipeline to
    // find it by a probe. A directory appears in listings and answers a read as if it did not
    // exist.
    struct File {
        Bytes content;
        std::optional<std::int64_t> modified = 1700000000000;
        bool listed = true;
        bool directory = false;
    };
    std::map<std::string, File> files;
    std::map<std::string, RouteMode> mode{{"session", RouteMode::answer}, {"daemon", RouteMode::answer}};
    /// Failures to give before answering, per route (for transient faults that pass).
    std::map<std::string, int> failuresLeft;
    // Calls are counted before the route's behaviour is applied, so failed and silent attempts
    // count as well.
    std::map<std::string, int> lists, reads;
    std::vector<std::string> readPaths;
    // Makes a read ignore the requested range and send the whole content without size, offset,
    // length or eof.
    bool wholeFileAnswers = false;
    /// Called after every read answer is made: lets a test change a file under the reader.
    std::function<void(PipelineComputer&)> afterRead;
    platform::ManualSleeper* sleeper = nullptr;

    // The scripted failures are used up before the mode applies: with failuresLeft at 2 and mode
    // answer, two calls throw and the third goes through. The route is held by reference, which
    // works because list and read await this call while their own copy is alive.
    Async<void> behave(const std::string& route) {
        auto m = mode[route];
        if (failuresLeft[route] > 0) {
            --failuresLeft[route];
            throw PeltoRealtimeError::of(PeltoRealtimeError::Code::notConnected);
        }
        // A day outlasts the pipeline's call timers, so the caller gives up first. If the sleep
        // does run out, the call goes on and answers.
        if (m == RouteMode::silent)
            co_await sleeper->sleep(24h);
        if (m == RouteMode::transient)
            throw PeltoRealtimeError::rpcFailed("socket closed");
        if (m == RouteMode::permanent)
            throw PeltoRealtimeError::rpcFailed("permission denied");
    }

    // Both arguments are taken by value because the coroutine may still be suspended after the
    // transport's lambda has returned and its own parameters are gone.
    Async<std::vector<MachineDirectoryEntry>> list(std::string route, std::string directory) {
        ++lists[route];
        co_await behave(route);
        std::vector<MachineDirectoryEntry> entries;
        for (const auto& [path, file] : files) {
            const auto slash = path.rfind('/');
            // For /w/a.txt the last slash is at 2 and the parent is /w. For /a.txt it is at 0,
            // where substr would give an empty string in place of the root.
            const auto parent = slash == 0 ? std::string("/") : path.substr(0, slash);
            if (parent != directory || !file.listed)
                continue;
            MachineDirectoryEntry entry{path.substr(slash + 1), file.directory ? "directory" : "file",
                                        std::nullopt, file.modified};
            if (!file.directory)
                entry.size = static_cast<std::int64_t>(file.content.size());
            entries.push_back(entry);
        }
        co_return entries;
    }

    Async<Bytes> read(std::string route, std::string params) {
        ++reads[route];
        co_await behave(route);
        auto request = Json::parse(params);
        const auto path = request["path"].get<std::string>();
        readPaths.push_back(path);
        auto found = files.find(path);
        Json reply;
        if (found == files.end() || found->second.directory) {
            // A missing file is an ordinary answer with success set to false, not a thrown error,
            // so the pipeline must look inside the reply to notice it.
            reply = {{"success", false}, {"error", "ENOENT: no such file or directory"}};
        } else if (wholeFileAnswers) {
            reply = {{"success", true}, {"content", Base64Coding::encode(found->second.content)}};
        } else {
            const auto& content = found->second.content;
            const auto offset = request["offset"].get<std::int64_t>();
            const auto size = static_cast<std::int64_t>(content.size());
            // The range is cut at the end of the file: for size 10, offset 8 and length 4, end is
            // 10, two bytes go out and eof is true.
            const auto end = std::min(size, offset + request["length"].get<std::int64_t>());
            Bytes part(content.begin() + std::min(offset, size), content.begin() + end);
            reply = {{"success", true},        {"content", Base64Coding::encode(part)},
                     {"size", size},           {"offset", offset},
                     {"length", end - offset}, {"eof", end == size}};
        }
        // Runs after the reply is built, so this answer still has the old content and the change
        // shows from the next call on.
        if (afterRead)
            afterRead(*this);
        auto text = reply.dump();
        co_return Bytes(text.begin(), text.end());
    }

    // The lambdas keep a pointer to this computer, which therefore has to outlive the pipeline.
    // They ignore the double they are given, so a silent call is left to the pipeline's own timer.
    // Without a daemon its two functions stay unset.
    PreviewTransport transport(bool withDaemon = true) {
        PreviewTransport t;
        t.listSession = [this](std::string d, double) { return list("session", d); };
        t.readSession = [this](std::string p, double) { return read("session", p); };
        if (withDaemon) {
            t.listDaemon = [this](std::string d, double) { return list("daemon", d); };
            t.readDaemon = [this](std::string p, double) { return read("daemon", p); };
        }
        return t;
    }
};

// Gives each test its own queue, manual clock and scripted computer. Nothing waits in real time:
// work runs when the queue is drained, and sleeps end when the sleeper is advanced.
class PreviewReadPipelineTest : public ::testing::Test {
protected:
    void SetUp() override { computer.sleeper = &sleeper; }
    // Calls abandoned by a timer may still be asleep inside the silent route. Moving 25 hours
    // passes that 24 hour sleep, and draining lets them finish while the fixture they use still
    // exists. The rounds repeat because resumed work may sleep again.
    void TearDown() override {
        for (int i = 0; i < 5; ++i) {
            sleeper.advance(25h);
            queue.drain();
        }
    }

    // Pipelines made here share the fixture's health store, so a session found dead by one is
    // known as dead to the next.
    PreviewReadPipeline pipeline(bool withDaemon = true) {
        PreviewPipelineConfig config;
        config.sleeper = &sleeper;
        config.clock = &clock;
        return PreviewReadPipeline("s-1", computer.transport(withDaemon), health, config);
    }

    /// Runs `operation` to its end in virtual time, moving the clock on in steps of 10 ms.
    template <typename T>
    std::pair<std::optional<T>, std::exception_ptr> drive(std::function<Async<T>()> operation) {
        // The results are shared with the spawned coroutine, so it can still write to them if the
        // loop below gives up before it ends.
        auto value = std::make_shared<std::optional<T>>();
        auto error = std::make_shared<std::exception_ptr>();
        auto done = std::make_shared<bool>(false);
        platform::Runtime::spawn(queue.executor(), [=]() -> Async<void> {
            try {
                *value = co_await operation();
            } catch (...) {
                *error = std::current_exception();
            }
            *done = true;
        });
        // Bounds the run at 200000 steps of 10 ms, or 2000 seconds of virtual time. Ready work is
        // drained before each step, and done is tested again so the clock does not move once the
        // operation has ended.
        for (int step = 0; step < 200000 && !*done; ++step) {
            queue.drain();
            if (!*done)
                sleeper.advance(10ms);
        }
        queue.drain();
        EXPECT_TRUE(*done) << "the operation did not end in virtual time";
        return {*value, *error};
    }

    std::pair<std::optional<PreviewReadPipeline::Output>, std::exception_ptr>
    readFile(const PreviewReadPipeline& p, std::string path, bool allowDaemon = true,
             std::int64_t limit = 1 << 24) {
        return drive<PreviewReadPipeline::Output>(
            [&p, path, allowDaemon, limit] { return p.read(path, limit, allowDaemon); });
    }
    std::pair<std::optional<RemoteFileStat>, std::exception_ptr>
    statFile(const PreviewReadPipeline& p, std::string path,
             std::optional<platform::Clock::WallTime> deadline = {}) {
        return drive<RemoteFileStat>([&p, path, deadline] { return p.stat(path, true, deadline); });
    }
    /// The requested sleeps, in seconds.
    std::vector<double> sleeps() const {
        // Sleeps of a day or more belong to the silent route and are dropped. Call timers and
        // retry pauses both remain, so tests look for or count one value and do not compare the
        // whole list.
        std::vector<double> out;
        for (auto d : sleeper.requested())
            if (d < 24h)
                out.push_back(std::chrono::duration<double>(d).count());
        return out;
    }

    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    // Reads the same manual clock, so the time-to-live of a dead mark runs in virtual time as
    // well.
    std::shared_ptr<SessionRPCHealthStore> health =
        std::make_shared<SessionRPCHealthStore>(SessionRPCHealth::defaultTTL, [this] { return clock.now(); });
    PipelineComputer computer;
};

// Gives nothing for a null pointer or an error of another type, so a comparison with an expected
// code fails as a check instead of throwing.
template <typename E>
std::optional<typename E::Code> codeOf(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E& e) {
        return e.code;
    } catch (...) {
    }
    return std::nullopt;
}

Bytes pipelineBytes(std::size_t size, std::uint8_t salt = 0) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + salt);
    return bytes;
}

TEST_F(PreviewReadPipelineTest, APipelineWithoutItsSleeperOrClockIsNotMade) {
    for (const bool withSleeper : {false, true}) {
        PreviewPipelineConfig config;
        config.sleeper = withSleeper ? &sleeper : nullptr;
        config.clock = withSleeper ? nullptr : &clock;
        EXPECT_THROW(PreviewReadPipeline("s-1", computer.transport(true), health, config),
                     std::invalid_argument)
            << (withSleeper ? "without a clock" : "without a sleeper");
    }
}

// With no daemon to turn to, the time left sets the first timer: 10 s gives 10.0, but 10 ms is
// raised to the floor of 0.05 s.
TEST_F(PreviewReadPipelineTest, TimersFollowTheTimeLeftWithAFloorAndNoCallAtTheDeadline) {
    computer.mode["session"] = RouteMode::silent;
    auto p = pipeline(false);
    struct Case {
        std::chrono::milliseconds left;
        double timer;
    } cases[] = {{10s, 10.0}, {10ms, 0.05}};
    for (const auto& c : cases) {
        auto before = sleeper.requested().size();
        auto [stat, error] = statFile(p, "/w/a.txt", clock.now() + c.left);
        EXPECT_FALSE(stat);
        // The first timer after the silent transport's own endless wait.
        auto requested = sleeper.requested();
        auto timer = std::find_if(requested.begin() + static_cast<std::ptrdiff_t>(before), requested.end(),
                                  [](auto d) { return d < 24h; });
        ASSERT_NE(timer, requested.end());
        EXPECT_DOUBLE_EQ(std::chrono::duration<double>(*timer).count(), c.timer);
    }
    // A deadline equal to now leaves no time, and the unchanged sum shows that the pipeline failed
    // before asking the computer.
    const auto calls = computer.lists["session"] + computer.reads["session"];
    auto [stat, error] = statFile(p, "/w/a.txt", clock.now());
    EXPECT_EQ(codeOf<PreviewPipelineError>(error), PreviewPipelineError::Code::deadline);
    EXPECT_EQ(computer.lists["session"] + computer.reads["session"], calls);
}

TEST_F(PreviewReadPipelineTest, PassingFaultsAreRetriedWithPausesAtMostThreeTimes) {
    computer.files["/w/a.txt"] = {pipelineBytes(10)};
    computer.failuresLeft["session"] = 2;
    auto p = pipeline(false);
    auto [stat, error] = statFile(p, "/w/a.txt");
    ASSERT_TRUE(stat) << "stat failed";
    EXPECT_EQ(*stat, (RemoteFileStat{true, 10, 1700000000000}));
    EXPECT_EQ(computer.lists["session"], 3);
    auto pauses = sleeps();
    EXPECT_NE(std::find(pauses.begin(), pauses.end(), 0.4), pauses.end());
    EXPECT_NE(std::find(pauses.begin(), pauses.end(), 1.0), pauses.end());

    computer.lists.clear();
    computer.mode["session"] = RouteMode::permanent;
    auto [none, refused] = statFile(p, "/w/a.txt");
    EXPECT_EQ(codeOf<PeltoRealtimeError>(refused), PeltoRealtimeError::Code::rpcFailed);
    EXPECT_EQ(computer.lists["session"], 1);

    computer.lists.clear();
    // When the listing runs out of attempts on passing faults, stat still turns to the probe,
    // which gets three attempts of its own.
    computer.mode["session"] = RouteMode::transient;
    computer.reads.clear();
    auto [gone, passing] = statFile(p, "/w/a.txt");
    EXPECT_EQ(codeOf<PeltoRealtimeError>(passing), PeltoRealtimeError::Code::rpcFailed);
    // Three listings, then the probe's three reads; never a fourth attempt.
    EXPECT_EQ(computer.lists["session"], 3);
    EXPECT_EQ(computer.reads["session"], 3);
}

TEST_F(PreviewReadPipelineTest, ASilentSessionHandsOverToTheDaemonForTheTimeToLive) {
    computer.files["/w/a.txt"] = {pipelineBytes(600000)};
    computer.mode["session"] = RouteMode::silent;
    auto p = pipeline();
    const auto started = clock.now();
    auto [out, error] = readFile(p, "/w/a.txt");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->data, computer.files["/w/a.txt"].content);
    EXPECT_EQ(computer.lists["session"], 1);
    EXPECT_EQ(computer.reads["session"], 0);
    EXPECT_TRUE(health->isKnownDead("s-1"));
    // One listing timer of 8 s plus the queue allowance before the switch.
    EXPECT_LT(clock.now() - started, 39s);

    // Within the time-to-live the daemon goes first; the session is not asked.
    auto [again, error2] = readFile(p, "/w/a.txt");
    ASSERT_TRUE(again);
    EXPECT_EQ(computer.lists["session"], 1);
    EXPECT_EQ(computer.reads["session"], 0);

    // Without a daemon route the silent listing ends the call after one attempt.
    auto [none, silent] = readFile(pipeline(false), "/w/a.txt");
    EXPECT_EQ(codeOf<PeltoRealtimeError>(silent), PeltoRealtimeError::Code::rpcAckTimeout);
    EXPECT_EQ(computer.lists["session"], 2);
    // Forbidding the daemon has the same effect as having none: the session is asked once more,
    // although it is known to be dead.
    auto [none2, notAllowed] = readFile(p, "/w/a.txt", false);
    EXPECT_EQ(codeOf<PeltoRealtimeError>(notAllowed), PeltoRealtimeError::Code::rpcAckTimeout);
    EXPECT_EQ(computer.lists["session"], 3);
}

TEST_F(PreviewReadPipelineTest, WhileTheSessionIsDeadTheDaemonsFailureDecidesWhetherToTryTheSession) {
    computer.files["/w/a.txt"] = {pipelineBytes(100)};
    auto p = pipeline();
    health->markDead("s-1");
    computer.mode["daemon"] = RouteMode::permanent;
    auto [none, refused] = statFile(p, "/w/a.txt");
    EXPECT_EQ(codeOf<PeltoRealtimeError>(refused), PeltoRealtimeError::Code::rpcFailed);
    // A permanent failure of the daemon is taken as final, so the session is not asked and its
    // dead mark stays.
    EXPECT_EQ(computer.lists["session"], 0);
    EXPECT_TRUE(health->isKnownDead("s-1"));

    computer.mode["daemon"] = RouteMode::transient;
    auto [stat, error] = statFile(p, "/w/a.txt");
    ASSERT_TRUE(stat);
    // One listing came from the refused stat and three attempts from this one. Then the session
    // answers, and that success clears the dead mark.
    EXPECT_EQ(computer.lists["daemon"], 4);
    EXPECT_EQ(computer.lists["session"], 1);
    EXPECT_FALSE(health->isKnownDead("s-1"));
}

TEST_F(PreviewReadPipelineTest, StatsComeFromTheListingOrAOneByteProbe) {
    computer.files["/w/sub"] = {{}, std::nullopt, true, true};
    computer.files["/w/hidden.txt"] = {pipelineBytes(77), std::nullopt, false};
    computer.files["/w/bare.txt"] = {pipelineBytes(5), std::nullopt};
    auto p = pipeline();
    // Here probes is the number of session reads a stat costs. Listed entries cost none, even the
    // directory, whose stat equals that of a missing file. A listed file without a time gets 0,
    // whereas one known from a probe gets no time at all.
    struct Case {
        const char* path;
        RemoteFileStat expected;
        int probes;
    } cases[] = {
        {"/w/sub", {false, 0, std::nullopt}, 0},
        {"/w/hidden.txt", {true, 77, std::nullopt}, 1},
        {"/w/missing.txt", {false, 0, std::nullopt}, 1},
        {"/w/bare.txt", {true, 5, 0}, 0},
    };
    for (const auto& c : cases) {
        computer.reads.clear();
        auto [stat, error] = statFile(p, c.path);
        ASSERT_TRUE(stat) << c.path;
        EXPECT_EQ(*stat, c.expected) << c.path;
        EXPECT_EQ(computer.reads["session"], c.probes) << c.path;
    }
    // A decomposed name in the listing matches a composed one asked for.
    computer.files["/w/cafe\xCC\x81.txt"] = {pipelineBytes(3)};
    auto [composed, error] = statFile(p, "/w/caf\xC3\xA9.txt");
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->size, 3);
}

TEST_F(PreviewReadPipelineTest, LargeFilesAreReadOnlyAfterARangeProbe) {
    // One byte above 3 * 1024 * 1024, while exact.bin sits on the limit and is read directly. The
    // rest are possible probe targets: large.txt is one byte over 65536, a-dir is a directory, and
    // .git is passed over although it is small and sorts first.
    computer.files["/w/big.bin"] = {pipelineBytes(3145729)};
    computer.files["/w/exact.bin"] = {pipelineBytes(3145728)};
    computer.files["/w/.git"] = {pipelineBytes(10)};
    computer.files["/w/a-dir"] = {{}, 1, true, true};
    computer.files["/w/large.txt"] = {pipelineBytes(65537)};
    computer.files["/w/small.txt"] = {pipelineBytes(65536)};
    auto p = pipeline();

    auto [exact, e1] = readFile(p, "/w/exact.bin");
    ASSERT_TRUE(exact);
    EXPECT_EQ(computer.readPaths.front(), "/w/exact.bin");

    computer.readPaths.clear();
    auto [big, e2] = readFile(p, "/w/big.bin");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->data.size(), 3145729u);
    EXPECT_EQ(computer.readPaths.front(), "/w/small.txt");

    // With no suitable neighbour the large file is probed itself, so its path shows up twice: once
    // for the probe and again for the content.
    computer.files.erase("/w/small.txt");
    computer.readPaths.clear();
    auto [self, e3] = readFile(p, "/w/big.bin");
    ASSERT_TRUE(self);
    EXPECT_EQ(computer.readPaths.front(), "/w/big.bin");
    EXPECT_EQ(computer.readPaths[1], "/w/big.bin");

    computer.wholeFileAnswers = true;
    // A reply without range fields cannot prove that ranges work, so the large file is refused.
    auto [none, unverified] = readFile(p, "/w/big.bin");
    EXPECT_EQ(codeOf<PreviewPipelineError>(unverified), PreviewPipelineError::Code::rangesUnverified);

    // The size limit is checked before the probe: whole-file answers are still switched on, yet
    // the error is tooLarge and not rangesUnverified.
    auto [tooBig, e4] = readFile(p, "/w/big.bin", true, 1000);
    try {
        std::rethrow_exception(e4);
    } catch (const PreviewPipelineError& e) {
        EXPECT_EQ(e, PreviewPipelineError::tooLarge(3145729, 1000));
    } catch (...) {
        ADD_FAILURE() << "not tooLarge";
    }
    auto [missing, e5] = readFile(p, "/w/nothing");
    EXPECT_EQ(codeOf<PreviewPipelineError>(e5), PreviewPipelineError::Code::notFound);
}

TEST_F(PreviewReadPipelineTest, AFileThatChangedIsReadAgainAtMostTwice) {
    computer.files["/w/a.txt"] = {pipelineBytes(1000)};
    int version = 0;
    // After the first read the file has 1001 bytes, after the second 1002, and its time moves on
    // by 1, so a check after a read finds a difference.
    computer.afterRead = [&](PipelineComputer& c) {
        auto& file = c.files["/w/a.txt"];
        file.content = pipelineBytes(1000 + static_cast<std::size_t>(++version));
        *file.modified += 1;
    };
    auto p = pipeline();
    auto [out, error] = readFile(p, "/w/a.txt");
    ASSERT_TRUE(out);
    // Three passes: two stats each re-checked, the third read tolerates the change and is returned.
    EXPECT_EQ(computer.lists["session"], 5);
    auto pauses = sleeps();
    // A pause of 0.5 s comes before each repeat, so three passes make two.
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 0.5), 2);

    // A file known only from a probe carries no time: the check after the read cannot compare it, so
    // one pass returns it.
    computer.lists.clear();
    computer.files["/w/b.txt"] = {pipelineBytes(10), std::nullopt, false};
    auto [probed, error2] = readFile(p, "/w/b.txt");
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->stat, (RemoteFileStat{true, 10, std::nullopt}));
    EXPECT_EQ(computer.lists["session"], 2);
}

} // namespace
} // namespace zentrova::kit
