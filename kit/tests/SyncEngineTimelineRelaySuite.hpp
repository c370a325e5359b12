#pragma once
// A suite over one local relay shared by its tests (reset before each), with the relay client of a
// harness's account and the computer's side of posting agent texts into a session.

#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/tests/SyncEngineListFixture.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zentrova::kit::sync_engine_testing {

class SyncEngineTimelineRelaySuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { relay_ = std::make_unique<zentrova::testing::LocalRelay>(); }
    static void TearDownTestSuite() { relay_.reset(); }
    void SetUp() override { relay_->reset(); }

    static PeltoAPI relayClient(const SyncEngineHarness& harness) {
        Credentials credentials = harness.credentials;
        credentials.serverURL = *platform::Url::parse(relay_->baseURL());
        return PeltoAPI(credentials, PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    }
    /// Posts `count` agent texts to the session as its computer would, sealed under its data key.
    static void post(SyncEngineHarness& harness, const std::string& sessionId, int count) {
        DataKeySessionEncryptor encryptor(kit::testing::listFixtureDataKey(sessionId));
        std::vector<OutgoingMessage> batch;
        for (int i = 1; i <= count; ++i) {
            const std::string plain =
                R"({"role":"agent","content":{"type":"text","text":"reply )" + std::to_string(i) + R"("}})";
            auto sealed = encryptor.encrypt(
                platform::ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
            batch.push_back({Base64Coding::encode(sealed), "local-" + std::to_string(i)});
        }
        auto client = relayClient(harness);
        harness.run([&]() -> platform::Async<void> { (void)co_await client.sendMessages(sessionId, batch); });
    }
    static zentrova::testing::LocalRelay& relay() { return *relay_; }

private:
    inline static std::unique_ptr<zentrova::testing::LocalRelay> relay_;
};

} // namespace zentrova::kit::sync_engine_testing
