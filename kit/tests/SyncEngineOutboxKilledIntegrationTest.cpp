// The outbox of an engine whose process is killed (SIGKILL, no stop, no last save) in the middle of its
// sends, over and over, on one folder: the next process sends what is left, and the relay ends up with
// each message once, in send order. The relay's own dedup by local id is the only help the engine gets.

#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Files.hpp"
#include "testing/ChildTestRun.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* killedFolderVariable = "ZENTROVA_OUTBOX_KILL_DIR";
constexpr const char* killedRelayVariable = "ZENTROVA_OUTBOX_KILL_RELAY";
constexpr const char* killedSendVariable = "ZENTROVA_OUTBOX_KILL_SEND";
/// The outbox is sealed with a key of the account's server; every process names the same one.
constexpr const char* killedAccountServer = "http://127.0.0.1:20999";

PeltoAPI killedRelayAPI(const std::string& baseURL) {
    return PeltoAPI(
        *platform::Url::parse(baseURL), []() -> platform::Async<std::string> { co_return "tok"; },
        PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
}

void killedMark(const fs::path& path) {
    std::ofstream{path};
}

// The engine process of the next test: takes up the folder's outbox, sends the messages it is given,
// and drives the outbox until it is empty. Runs only as that test's child.
TEST(SyncEngineOutboxKilledIntegrationTest, EngineProcess) {
    const char* root = std::getenv(killedFolderVariable);
    if (root == nullptr)
        return;
    const fs::path dir(root);
    SyncEngineHarness harness;
    harness.engineFolder = dir / "Sync";
    harness.credentials.serverURL = *platform::Url::parse(killedAccountServer);
    harness.make(killedRelayAPI(std::getenv(killedRelayVariable)));
    const auto keyText = harness.wrappedKeyText();
    harness.onEngine([&](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::snapshot(e).connection = SyncConnectionState::connected();
        Session record;
        record.id = "s";
        record.dataEncryptionKey = keyText;
        SyncCoordinatorTestPeer::sessionRecords(e)["s"] = record;
        e.flush("s");
    });
    std::istringstream ids(std::getenv(killedSendVariable));
    bool first = true;
    for (std::string id; std::getline(ids, id, ',');) {
        harness.run([engine = harness.engine, id]() -> platform::Async<void> {
            co_await engine->send("text of " + id, "s", std::nullopt, {}, id);
        });
        // Taken: from here on the message is owed to the relay, whenever the kill comes.
        killedMark(dir / ("taken-" + id));
        if (std::exchange(first, false))
            killedMark(dir / "sending"); // the first message is on disk: the kill may come
    }
    if (first)
        killedMark(dir / "sending");
    ASSERT_TRUE(zentrova::testing::eventually(
        [&] {
            bool empty = false;
            harness.onEngine([&](SyncCoordinator& e) {
                empty = SyncCoordinatorTestPeer::outbox(e).empty() &&
                        SyncCoordinatorTestPeer::flushLocks(e).empty();
            });
            return empty;
        },
        zentrova::testing::eventuallyTimeout, [&] { harness.advance(1s); }));
    killedMark(dir / "drained");
}

/// An engine process of this binary (the test above) on `dir`, sending `ids`; its output goes to
/// engine.log there.
zentrova::testing::ChildTestRun killedEngineProcess(const fs::path& dir, const std::string& relayURL,
                                                    const std::string& ids) {
    return {"SyncEngineOutboxKilledIntegrationTest.EngineProcess",
            zentrova::testing::ChildTestRun::environmentWith({{killedFolderVariable, dir.string()},
                                                              {killedRelayVariable, relayURL},
                                                              {killedSendVariable, ids}}),
            dir / "engine.log"};
}

/// Waits up to `limit` (real time, generous for a loaded machine) for `condition`.
bool killedWithin(std::chrono::seconds limit, const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(SyncEngineOutboxKilledIntegrationTest, EnginesKilledInTheMiddleOfSendsDeliverEachMessageOnce) {
    const auto seed = static_cast<std::uint32_t>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("outbox kills: seed %u\n", seed);
    std::mt19937 random(seed);
    zentrova::testing::LocalRelay relay;
    const Json match = {{"method", "POST"}, {"path", "/v3/sessions/s/messages"}};
    // Some posts are lost on the way there or back, and some are held long enough for a kill to land inside.
    relay.addFault(Json{{"match", match}, {"oneIn", 3}, {"seed", seed}, {"drop", "mixed"}}.dump());
    relay.addFault(Json{{"match", match}, {"oneIn", 4}, {"seed", seed + 1}, {"delayMs", 300}}.dump());
    const auto posts = [&] {
        std::size_t count = 0;
        const auto journal = Json::parse(relay.journal());
        for (const auto& entry : journal["requests"])
            count += entry["path"].get<std::string>().ends_with("/v3/sessions/s/messages") ? 1 : 0;
        return count;
    };
    zentrova::testing::TempDir dir("outbox-killed");
    const auto log = [&] { return platform::Files::read(dir / "engine.log").value_or(""); };

    std::vector<std::string> sent;
    for (int round = 0; round < 5; ++round) {
        std::string ids;
        for (int i = 0, count = 1 + static_cast<int>(random() % 4); i < count; ++i) {
            sent.push_back("r" + std::to_string(round) + "-" + std::to_string(i));
            ids += (ids.empty() ? "" : ",") + sent.back();
        }
        fs::remove(dir / "sending");
        fs::remove(dir / "drained");
        const std::size_t before = posts();
        auto engine = killedEngineProcess(dir.path(), relay.baseURL(), ids);
        ASSERT_GT(engine.pid(), 0);
        ASSERT_TRUE(killedWithin(120s, [&] { return fs::exists(dir / "sending"); })) << log();
        // The kill comes after a random number of this process's posts reached the relay, at a random
        // moment after that: before a post, inside one, or between its answer and the save of it.
        const std::size_t further = random() % 3;
        killedWithin(60s, [&] { return posts() >= before + further || fs::exists(dir / "drained"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        engine.kill();
    }
    fs::remove(dir / "drained");
    auto last = killedEngineProcess(dir.path(), relay.baseURL(), "");
    ASSERT_GT(last.pid(), 0);
    ASSERT_EQ(last.wait(240s), std::optional<int>(0)) << log();
    ASSERT_TRUE(fs::exists(dir / "drained")) << log();

    std::vector<std::string> stored;
    platform::MainQueue queue;
    auto reader = killedRelayAPI(relay.baseURL());
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        for (const auto& message : co_await reader.allMessages("s", 0, 500))
            if (message.localId)
                stored.push_back(*message.localId);
    });
    // A kill may come before a process took all its messages: those it never took may be missing.
    // Every message it took is there, none twice, and all in send order.
    std::vector<std::string> taken;
    for (const auto& id : sent)
        if (fs::exists(dir / ("taken-" + id)))
            taken.push_back(id);
    std::vector<std::string> expected;
    for (const auto& id : sent)
        if (std::find(stored.begin(), stored.end(), id) != stored.end())
            expected.push_back(id);
    EXPECT_EQ(stored, expected) << "each message once, in send order";
    for (const auto& id : taken)
        EXPECT_NE(std::find(stored.begin(), stored.end(), id), stored.end())
            << id << " was taken and is lost";
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
