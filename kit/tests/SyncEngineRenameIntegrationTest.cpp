// A computer's rename through the realtime client to the local relay, whose "machine-update-metadata"
// is a compare and set by version on the machine record and whose acknowledgements a test scripts
// (busy, rejected, none); a given-up name pushed again after the socket comes back; and a computer's
// removal through the relay's machine routes.

#include "kit/tests/SyncEngineComputerCallsSupport.hpp"
#include "platform/http/SystemHttpSession.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;
using namespace std::chrono_literals;

class SyncEngineRenameIntegrationTest : public ::testing::Test {
protected:
    SyncEngineRenameIntegrationTest() {
        const auto metadata =
            machineCrypto().encryptMetadataDictionary(Json{{"host", "box"}, {"future", {1, 2}}});
        registerMachine(metadata);
        // The phone's copy may be older than the relay's; a lost version race brings the relay's home.
        computer.harness.onEngine([&metadata](SyncCoordinator& e) {
            Machine record;
            record.id = ComputerCallsRelay::machineId;
            record.metadata = metadata;
            record.metadataVersion = 0;
            SyncCoordinatorTestPeer::machineRecords(e).insert_or_assign(record.id, record);
        });
    }

    /// The computer registers itself with the account, as its daemon does, with its data key wrapped
    /// for the account (the machine list gives the engine the computer's crypto from it).
    void registerMachine(const std::string& metadata) {
        platform::SystemHttpSession http;
        platform::HttpRequest registration(*platform::Url::parse(computer.relay.baseURL() + "/v1/machines"),
                                           "POST");
        registration.headers.set("Authorization", "Bearer token-1");
        registration.headers.set("Content-Type", "application/json");
        registration.body =
            Json{{"id", ComputerCallsRelay::machineId},
                 {"metadata", metadata},
                 {"dataEncryptionKey",
                  platform::Base64::encode(computer.harness.accountKeys().wrap(computer.machineKey))}}
                .dump();
        int status = 0;
        computer.run([&]() -> platform::Async<void> { status = (co_await http.data(registration)).status; });
        EXPECT_EQ(status, 200);
    }

    /// The relay's own record of the computer (GET /v1/machines/<id>).
    Json relayRecord() {
        platform::SystemHttpSession http;
        platform::HttpRequest request(
            *platform::Url::parse(computer.relay.baseURL() + "/v1/machines/" + ComputerCallsRelay::machineId),
            "GET");
        request.headers.set("Authorization", "Bearer token-1");
        std::string body;
        computer.run([&]() -> platform::Async<void> { body = (co_await http.data(request)).body; });
        return Json::parse(body)["machine"];
    }

    SessionCrypto machineCrypto() const {
        return SessionCrypto(std::make_shared<DataKeySessionEncryptor>(computer.machineKey));
    }
    void acks(const Json& rule) const { computer.control("POST", "/__realtime/acks", rule); }
    /// The metadata documents the phone wrote, oldest first, opened.
    std::vector<Json> written() const {
        std::vector<Json> documents;
        auto journal = Json::parse(computer.control("GET", "/__realtime/journal"));
        for (const auto& emit : journal["emits"])
            if (emit["event"] == "machine-update-metadata")
                documents.push_back(
                    machineCrypto().decryptJSON(emit["args"][0]["metadata"].get<std::string>()));
        return documents;
    }
    /// Starts the rename and runs the engine until it answers, moving virtual time on by `step` while
    /// it waits (a busy relay's wait); "machine not found" for that failure.
    std::string rename(const std::string& name, std::chrono::milliseconds step = 200ms) {
        std::string answer = "pending";
        auto engine = computer.engine;
        auto task = computer.harness.begin([engine, name, &answer]() -> platform::Async<void> {
            try {
                auto outcome = co_await engine->renameMachine(ComputerCallsRelay::machineId, name);
                answer = outcome == MachineRenameOutcome::synced ? "synced" : "queued";
            } catch (const MachineRenameError&) {
                answer = "machine not found";
            }
        });
        EXPECT_TRUE(zentrova::testing::eventually([&] { return answer != "pending"; },
                                                  std::chrono::seconds(30),
                                                  [&] {
                                                      computer.harness.queue.drain();
                                                      if (computer.harness.sleeper.sleeperCount() > 1)
                                                          computer.harness.advance(step);
                                                  }));
        return answer;
    }
    std::map<std::string, std::string> pending() {
        std::map<std::string, std::string> names;
        computer.harness.onEngine(
            [&](SyncCoordinator& e) { names = SyncCoordinatorTestPeer::pendingMachineNames(e); });
        return names;
    }

    ComputerCallsRelay computer{true};
};

TEST_F(SyncEngineRenameIntegrationTest, TheRelaysDocumentEndsWithTheNameAndEveryMemberItHad) {
    // Busy twice (its own hint, then the default), then written: one push, three writes or more.
    acks(Json{{"event", "machine-update-metadata"},
              {"mode", "answer"},
              {"reply", {{"busy", true}, {"retryAfterMs", 50}}},
              {"times", 1}});
    acks(Json{{"event", "machine-update-metadata"},
              {"mode", "answer"},
              {"reply", {{"error", "busy"}}},
              {"times", 1}});
    EXPECT_EQ(rename(" Desk "), "synced");
    auto documents = written();
    ASSERT_GE(documents.size(), 3u);
    EXPECT_EQ(documents.back(), (Json{{"displayName", "Desk"}, {"future", {1, 2}}, {"host", "box"}}));
    EXPECT_TRUE(pending().empty());
    const auto sleeps = computer.harness.sleeper.requested();
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), std::chrono::nanoseconds(200ms)), sleeps.end());
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), std::chrono::nanoseconds(1000ms)), sleeps.end());

    // The relay's next version comes back from the first write; the second rename builds on it.
    EXPECT_EQ(rename("Lab"), "synced");
    EXPECT_EQ(written().back(), (Json{{"displayName", "Lab"}, {"future", {1, 2}}, {"host", "box"}}));

    // The relay's machine record holds the last write, under the version the engine knows.
    const Json record = relayRecord();
    EXPECT_EQ(machineCrypto().decryptJSON(record["metadata"].get<std::string>()),
              (Json{{"displayName", "Lab"}, {"future", {1, 2}}, {"host", "box"}}));
    computer.harness.onEngine([&](SyncCoordinator& e) {
        EXPECT_EQ(
            SyncCoordinatorTestPeer::machineRecords(e).at(ComputerCallsRelay::machineId).metadataVersion,
            record["metadataVersion"].get<std::int64_t>());
    });
}

TEST_F(SyncEngineRenameIntegrationTest, AReconnectTriesAGivenUpNameAgain) {
    auto engine = computer.engine;
    auto starting = computer.harness.begin([engine]() -> platform::Async<void> { co_await engine->start(); });
    ASSERT_TRUE(zentrova::testing::eventually([&] { return starting.isFinished(); },
                                              zentrova::testing::eventuallyTimeout,
                                              [&] { computer.harness.queue.drain(); }));
    computer.harness.onEngine([](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::pendingMachineNames(e)[ComputerCallsRelay::machineId] = "Desk";
        SyncCoordinatorTestPeer::machineNameFailures(e)[ComputerCallsRelay::machineId] = 6;
        SyncCoordinatorTestPeer::machineNameGaveUp(e).insert(ComputerCallsRelay::machineId);
    });

    // The relay drops the socket; the client comes back and the engine's reconnect pushes the name.
    computer.control("POST", "/__realtime/faults", Json{{"kind", "drop"}});
    // The reconnect's own waits run on the engine's clock.
    EXPECT_TRUE(
        zentrova::testing::eventually([&] { return pending().empty(); }, zentrova::testing::eventuallyTimeout,
                                      [&] { computer.harness.advance(std::chrono::milliseconds(200)); }));
    computer.harness.onEngine([](SyncCoordinator& e) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::machineNameGaveUp(e).contains(ComputerCallsRelay::machineId));
        EXPECT_FALSE(SyncCoordinatorTestPeer::machineNameFailures(e).contains(ComputerCallsRelay::machineId));
    });
    EXPECT_EQ(machineCrypto().decryptJSON(relayRecord()["metadata"].get<std::string>()),
              (Json{{"displayName", "Desk"}, {"future", {1, 2}}, {"host", "box"}}));
}

TEST_F(SyncEngineRenameIntegrationTest, RejectedAndUnansweredWritesAreSoftFailuresAndAGoneComputerThrows) {
    acks(Json{{"event", "machine-update-metadata"},
              {"mode", "answer"},
              {"reply", {{"result", "error"}, {"message", "Quota"}}},
              {"times", 1}});
    EXPECT_EQ(rename("Desk"), "queued");
    acks(Json{{"event", "machine-update-metadata"}, {"mode", "never"}, {"times", 1}});
    EXPECT_EQ(rename("Desk"), "queued");
    // The push goes on past the rename's wait until the client gives up on the acknowledgement; a
    // rename forgets the earlier count, so the lost acknowledgement counts once.
    const auto failures = [&] {
        int count = 0;
        computer.harness.onEngine([&](SyncCoordinator& e) {
            count = SyncCoordinatorTestPeer::machineNameFailures(e).contains(ComputerCallsRelay::machineId)
                        ? SyncCoordinatorTestPeer::machineNameFailures(e).at(ComputerCallsRelay::machineId)
                        : 0;
        });
        return count;
    };
    EXPECT_EQ(failures(), 0);
    EXPECT_TRUE(zentrova::testing::eventually([&] { return failures() == 1; }, std::chrono::seconds(20),
                                              [&] { computer.harness.queue.drain(); }));
    EXPECT_EQ(pending().at(ComputerCallsRelay::machineId), "Desk");

    acks(Json{{"event", "machine-update-metadata"},
              {"mode", "answer"},
              {"reply", {{"result", "error"}, {"message", "Machine not found"}}},
              {"times", 1}});
    EXPECT_EQ(rename("Lab"), "machine not found");
    EXPECT_EQ(pending().at(ComputerCallsRelay::machineId), "Desk");
}

TEST_F(SyncEngineRenameIntegrationTest, RemovingAComputerGoesThroughTheRelaysMachineRoutes) {
    auto engine = computer.engine;
    EXPECT_EQ(
        computer.failureOf([&]() -> platform::Async<void> { co_await engine->deleteMachine("machine-x"); })
            .rfind("other:", 0),
        0u);
    bool known = false;
    computer.harness.onEngine([&](SyncCoordinator& e) {
        known = SyncCoordinatorTestPeer::machineRecords(e).contains(ComputerCallsRelay::machineId);
    });
    EXPECT_TRUE(known);
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        co_await engine->deleteMachine(ComputerCallsRelay::machineId);
    }),
              "none");
    computer.harness.onEngine([&](SyncCoordinator& e) {
        known = SyncCoordinatorTestPeer::machineRecords(e).contains(ComputerCallsRelay::machineId) ||
                SyncCoordinatorTestPeer::machineCryptos(e).contains(ComputerCallsRelay::machineId);
    });
    EXPECT_FALSE(known);
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
