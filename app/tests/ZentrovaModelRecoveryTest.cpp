// Connection recovery, server latency and live sessions: the offline test, the recheck with and
// without automatic starts, a recheck when the default route comes back in a network namespace of
// the test's own, the latency of an error answer and of a closed port, and the live-session poll
// (once, fresh on reopen) over a local control server and a process named as an agent.

#include "app/Dashboard/LiveSessionProbe.hpp"
#include "app/System/ConnectionRecovery.hpp"
#include "app/System/NetworkPathObserver.hpp"
#include "app/tests/AgentsTestSupport.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/process/ProcessTable.hpp"
#include "testing/Eventually.hpp"
#include "testing/FakeCommandRunner.hpp"
#include "testing/LocalHttpServer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using namespace std::chrono_literals;

namespace {

class RecoveryPathObserver final : public NetworkPathObserving {
public:
    void start(Handler) override {}
    void stop() override {}
};

// The result is the only sign that the wait gave up, so each caller wraps it in an EXPECT or
// ASSERT.
bool settles(const std::function<bool()>& condition) {
    return zentrova::testing::eventually(ModelWorld::queue(), condition);
}

/// A model that runs its periodic services, with dsh installed and a scripted "node", so that every
/// refresh shows as one node run.
struct RecoveryWorld {
    // The extra configuration runs after the defaults below, so a test can override any of them,
    // as the default-route test does with the network observer.
    explicit RecoveryWorld(std::function<void(ZentrovaModelParts&)> more = {})
        : world(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [this, more](ZentrovaModelParts& p) {
            p.services.periodicServices = true;
            p.networkPathObserver = std::make_shared<RecoveryPathObserver>();
            p.installRunner = runner;
            p.pathCommandLocator = [](const std::string&) { return std::nullopt; };
            // Nothing but "node" is found, so no other tool adds calls to the runner and one
            // refresh stays one call.
            p.commandLocator = [](const std::string& name) -> std::optional<std::string> {
                if (name == "node")
                    return "/opt/node/bin/node";
                return std::nullopt;
            };
            // The default argument is an empty function, and calling that would throw.
            if (more)
                more(p);
        }) {
        // The construction's refresh ends before the refreshes are counted.
        EXPECT_TRUE(settles([&] { return !model().isRefreshing(); }));
        world.onMain([&] {
            auto snapshot = model().dependencies().peek();
            snapshot.dsh = InstallationState::available("1.0.0");
            ZentrovaModelTestPeer::dependencies(model()).set(snapshot);
        });
    }
    // Runs while world is still alive. Signed out, the model no longer counts as offline, whatever
    // its daemon state, so recovery has nothing left to do during teardown.
    ~RecoveryWorld() {
        world.onMain([&] { ZentrovaModelTestPeer::credentialsExist(model()).set(false); });
    }
    ZentrovaModel& model() { return *world.model; }
    // Counts from the construction on, so tests compare it with an earlier reading and not with a
    // fixed number.
    std::size_t refreshes() const { return runner->calls.size(); }
    // Two waits: the recheck's coroutine may finish while the refresh it asked for is still
    // running, and a count taken then could be too early.
    void recheck() {
        platform::runToCompletion(ModelWorld::queue(),
                                  [&]() -> platform::Async<void> { co_await model().recheckConnection(); });
        EXPECT_TRUE(settles([&] { return !model().isRefreshing(); }));
    }

    // Declared before world because the configuration function, called while world is constructed,
    // already copies this pointer into the parts.
    std::shared_ptr<zentrova::testing::FakeCommandRunner> runner =
        std::make_shared<zentrova::testing::FakeCommandRunner>();
    ModelWorld world;
};

TEST(ZentrovaModelRecoveryTest, OfflineMeansSignedInWithADaemonThatDoesNotAnswer) {
    // Only a running or an external daemon counts as answering; passing states such as starting
    // and stopping are offline too. Signed out, no state is.
    const std::pair<DaemonState, bool> states[] = {
        {DaemonState::running(1), false},    {DaemonState::external(1), false},
        {DaemonState::stopped(), true},      {DaemonState::starting(), true},
        {DaemonState::restarting(1), true},  {DaemonState::failed("x"), true},
        {DaemonState::disconnected(), true}, {DaemonState::stopping(), true},
    };
    for (const auto& [state, offline] : states) {
        EXPECT_EQ(ZentrovaModel::recoveryConsidersOffline(true, state), offline) << state;
        EXPECT_FALSE(ZentrovaModel::recoveryConsidersOffline(false, state)) << state;
    }
}

TEST(ZentrovaModelRecoveryTest, ARecheckRefreshesAndStartsAFailedDaemonOnlyWithAutomaticStarts) {
    // Both rounds expect the same single refresh; automatic starts may change only whether a start
    // was tried.
    for (bool autostart : {false, true}) {
        RecoveryWorld w([autostart](ZentrovaModelParts& p) { p.autostartDaemon = autostart; });
        ASSERT_NE(w.model().connectionRecovery().peek(), nullptr);
        // Signed out: nothing, not even a refresh.
        const auto before = w.refreshes();
        w.recheck();
        EXPECT_EQ(w.refreshes(), before);

        w.world.onMain([&] {
            ZentrovaModelTestPeer::credentialsExist(w.model()).set(true);
            ZentrovaModelTestPeer::daemonState(w.model()).set(DaemonState::failed("crashed"));
        });
        w.recheck();
        EXPECT_EQ(w.refreshes(), before + 1) << autostart;
        // The start finds no daemon to run: only a start that was tried says so.
        EXPECT_EQ(w.model().daemonStartBlock().peek().has_value(), autostart) << autostart;
    }
}

// The recovery's poll sleeps only while the model is offline: signed in with a daemon that answers,
// it waits for a change instead of waking every 10 s.
TEST(ZentrovaModelRecoveryTest, ThePollSleepsOnlyWhileOffline) {
    RecoveryWorld w;
    const auto recovery = w.model().connectionRecovery().peek();
    ASSERT_NE(recovery, nullptr);
    w.world.onMain([&] {
        ZentrovaModelTestPeer::credentialsExist(w.model()).set(true);
        ZentrovaModelTestPeer::daemonState(w.model()).set(DaemonState::running(4242));
    });
    EXPECT_TRUE(recovery->pollIsParked());
    // No time is advanced here: the change of state alone has to bring the poll out of its
    // parking.
    w.world.onMain(
        [&] { ZentrovaModelTestPeer::daemonState(w.model()).set(DaemonState::failed("crashed")); });
    EXPECT_FALSE(recovery->pollIsParked());
    w.world.onMain([&] { ZentrovaModelTestPeer::credentialsExist(w.model()).set(false); });
    // Signing out need not cut short a sleep already under way. Ten seconds let it run out, after
    // which the poll finds the model no longer offline and parks.
    w.world.advance(std::chrono::seconds(10));
    EXPECT_TRUE(recovery->pollIsParked());
}

/// The rtnetlink observer in a network namespace of its own, whose links and routes the test changes
/// with ip(8) run from the same namespace.
class NamespacedNetwork final : public NetworkPathObserving {
public:
    // Waits until the thread has tried to enter its namespace, so usable() has its final answer
    // once the object exists.
    NamespacedNetwork()
        : thread_([this] { serve(); }) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready_; });
    }
    // The order matters: the observer is stopped by a job, which needs the thread still serving,
    // and only then is the thread told to quit and joined.
    ~NamespacedNetwork() override {
        run([&] { inner_.stop(); });
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool usable() const { return isolated_; }
    // Started on the namespace's thread, because a socket belongs to the network namespace of the
    // thread that opens it.
    void start(Handler onChange) override {
        run([&] { inner_.start(std::move(onChange)); });
    }
    void stop() override {
        run([&] { inner_.stop(); });
    }
    // The command's process inherits the namespace of the thread that launches it, so the links
    // and routes of the host stay untouched. True only for exit status 0, so a missing ip tool
    // reads as false.
    bool ip(const std::string& arguments) {
        bool ok = false;
        run([&] { ok = std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0; });
        return ok;
    }

private:
    // Blocks until the thread has run the job, which is why jobs may capture the caller's locals
    // by reference. Calling it from a job would wait for itself forever.
    void run(const std::function<void()>& job) {
        std::unique_lock lock(mutex_);
        bool done = false;
        jobs_.push_back([&] {
            job();
            done = true;
        });
        changed_.notify_all();
        changed_.wait(lock, [&] { return done; });
    }
    void serve() {
        // Moves this thread alone into a new namespace; the rest of the process keeps its own. It
        // fails where the process lacks the privilege.
        isolated_ = ::unshare(CLONE_NEWNET) == 0;
        std::unique_lock lock(mutex_);
        ready_ = true;
        changed_.notify_all();
        for (;;) {
            changed_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
            // The queue is tested, not the quit flag, so jobs queued before the quit still run.
            if (jobs_.empty())
                return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            // The job runs without the lock, so other threads can queue more work while a slow
            // command is running.
            lock.unlock();
            job();
            lock.lock();
            changed_.notify_all();
        }
    }

    NWPathObserver inner_;
    std::mutex mutex_;
    // Shared by the constructor, the callers of run and the serving thread, each waiting for
    // something different, so every signal has to wake them all.
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool ready_ = false;
    bool quit_ = false;
    bool isolated_ = false;
    // Last, so that the members serve() uses are initialised before the thread starts.
    std::thread thread_;
};

TEST(ZentrovaModelRecoveryTest, TheDefaultRouteComingBackRechecks) {
    auto network = std::make_shared<NamespacedNetwork>();
    if (!network->usable() || !network->ip("link add zv0 type veth peer name zv1"))
        GTEST_SKIP() << "no network namespace with veth links here";
    ASSERT_TRUE(network->ip("link set zv0 up"));
    // A veth end has a carrier only while its peer is up as well.
    ASSERT_TRUE(network->ip("link set zv1 up"));
    ASSERT_TRUE(network->ip("addr add 10.77.0.1/24 dev zv0"));
    RecoveryWorld w([&](ZentrovaModelParts& p) { p.networkPathObserver = network; });
    w.world.onMain([&] { ZentrovaModelTestPeer::credentialsExist(w.model()).set(true); });
    const auto before = w.refreshes();
    ASSERT_TRUE(network->ip("route add default via 10.77.0.2 dev zv0"));
    ASSERT_TRUE(settles([&] { return w.refreshes() > before; }));
    // The refresh has to end here, or its calls could be counted in the next round.
    ASSERT_TRUE(settles([&] { return !w.model().isRefreshing(); }));
    EXPECT_TRUE(w.model().connectionRecovery().peek()->networkReachable());

    ASSERT_TRUE(network->ip("route del default"));
    // The new baseline is read only after the loss has been noticed, so the refresh awaited below
    // belongs to the route's return.
    ASSERT_TRUE(settles([&] { return !w.model().connectionRecovery().peek()->networkReachable(); }));
    const auto dropped = w.refreshes();
    ASSERT_TRUE(network->ip("route add default via 10.77.0.2 dev zv0"));
    EXPECT_TRUE(settles([&] { return w.refreshes() > dropped; }));
    ASSERT_TRUE(settles([&] { return !w.model().isRefreshing(); }));
}

TEST(ZentrovaModelRecoveryTest, AnErrorAnswerIsALatencyAndAClosedPortNone) {
    zentrova::testing::LocalHttpServer server;
    server.route("/", {500, "broken"});
    struct Case {
        std::string url;
        bool measured;
    };
    const Case cases[] = {
        {server.baseURL() + "/", true},
        {"http://127.0.0.1:" + std::to_string(zentrova::testing::LocalHttpServer::closedPort()) + "/", false},
    };
    for (const auto& c : cases) {
        RecoveryWorld w([](ZentrovaModelParts& p) {
            p.latencySession = std::make_shared<platform::SystemHttpSession>();
        });
        w.world.onMain([&] {
            ZentrovaModelTestPeer::serverURL(w.model()) = *platform::Url::parse(c.url);
            // Each case starts from the opposite of what it expects, nothing where a latency is
            // due and 7 where none is, so the wait cannot pass on the starting value.
            ZentrovaModelTestPeer::serverLatencyMs(w.model()).set(c.measured ? std::nullopt
                                                                             : std::optional<int>(7));
            // Signed out: not measured.
            w.model().measureServerLatency();
            ZentrovaModelTestPeer::credentialsExist(w.model()).set(true);
            w.model().measureServerLatency();
        });
        EXPECT_TRUE(settles([&] { return w.model().serverLatencyMs().peek().has_value() == c.measured; }))
            << c.url;
    }
    // One request in total: the signed-out call sent none, and the one that was sent got the 500
    // that still counted as a latency.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"HEAD /"});
}

TEST(ZentrovaModelRecoveryTest, LiveAgentsAreTheAgentsInTheDaemonsSessionTrees) {
    using Row = LiveSessionProbe::Row;
    // Each row is a process, its parent and its command line. Process 30 is an agent outside every
    // session tested, so a probe that ignored the trees would report claude where it is not
    // expected.
    const std::vector<Row> table{
        {10, 1, "/usr/bin/node /opt/daemon.mjs"},
        {11, 10, "/bin/sh -c run"},
        {12, 11, "/home/u/.local/bin/claude --resume"},
        {20, 1, "node /usr/lib/node_modules/@openai/codex/bin/codex"},
        {30, 1, "/usr/bin/claude"},
        {40, 1, "/usr/bin/vim -R -n codex"},
    };
    struct Case {
        const char* what;
        std::vector<std::int64_t> pids;
        std::set<std::string> agents;
    };
    // For session 11 the match comes from its child 12. In row 20 the interpreter's script names
    // the agent, while in row 40 "codex" is only the fourth word and is ignored.
    const Case cases[] = {
        {"a descendant of the session", {11}, {"claude"}}, {"an interpreter's script", {20}, {"codex"}},
        {"a fourth word does not count", {40}, {}},        {"a process not listed", {99}, {}},
        {"two sessions", {12, 20}, {"claude", "codex"}},   {"none", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiveSessionProbe::agents(c.pids, table), c.agents) << c.what;
}

TEST(ZentrovaModelRecoveryTest, TheLivePollProbesOnceAtATimeAndAfreshOnReopen) {
    zentrova::testing::TempDir dir("live");
    // A process named as the agent, as a daemon session would run it.
    const auto claude = writeExecutable(dir / "bin/claude", "#!/bin/sh\nsleep 60\n");
    // The child leads a process group of its own, so the kill at the end also reaches the sleep
    // its shell started.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::execl(claude.c_str(), claude.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // Asked only once the shell runs the agent's script.
    ASSERT_TRUE(zentrova::testing::eventually([&] {
        auto process = platform::ProcessTable::entry(child);
        // Before the exec the child still shows the test's own command line. Afterwards the script
        // runs as an argument of its interpreter, so its path is the second entry.
        return process && process->arguments.size() >= 2 && process->arguments[1] == claude.string();
    }));
    zentrova::testing::LocalHttpServer server;
    server.route("/list", {200, R"({"children":[{"pid":)" + std::to_string(child) + "}]}"});
    RecoveryWorld w;
    // Leads the probe to the local server, whose list names the child as the only session.
    w.world.put("daemon.state.json",
                R"({"httpPort":)" + std::to_string(server.port()) + R"(,"controlToken":"t"})");
    auto lists = [&] { return server.requests().size(); };

    // The second start must not add a second poll: one request is expected before time moves, and
    // one more after 5 s.
    w.world.onMain([&] {
        w.model().startLiveSessionPolling();
        w.model().startLiveSessionPolling();
    });
    EXPECT_TRUE(settles([&] { return w.model().liveAgentIDs().peek() == std::set<std::string>{"claude"}; }));
    EXPECT_EQ(lists(), 1u);
    w.world.advance(5s);
    EXPECT_TRUE(settles([&] { return lists() == 2; }));

    // Closed and opened again: a fresh poll probes at once.
    server.route("/list", {200, R"({"children":[]})"});
    // Closed and reopened in one step on the main queue, with no time advanced, so the third
    // request can only come from the new poll's immediate probe.
    w.world.onMain([&] {
        w.model().cancelLiveSessionPolling();
        w.model().startLiveSessionPolling();
    });
    EXPECT_TRUE(settles([&] { return w.model().liveAgentIDs().peek().empty(); }));
    EXPECT_EQ(lists(), 3u);
    w.world.onMain([&] { w.model().cancelLiveSessionPolling(); });

    ::kill(-child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

} // namespace
