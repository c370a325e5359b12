// The mirror's services beside the message stream, against the local relay: the notify state
// document (compare-and-set in the key-value store), turn pushes through the push-event call, and the
// shared realtime presence.

#include "app/Mirror/Controller/RealtimeMirrorPresence.hpp"
#include "app/Mirror/Controller/TerminalNotifyPublisher.hpp"
#include "app/Push/ServerMirrorPushSender.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using platform::Async;

const platform::Bytes mirrorSecret(32, 0x5A);

/// The relay client, with a hook that runs before every write and a switch that fails reads.
class HookedTransport final : public kit::UsageKeyValueTransport {
public:
    explicit HookedTransport(kit::PeltoAPI api)
        : api_(std::move(api)) {}
    std::function<Async<void>(const std::string& key)> beforePut;
    std::atomic<int> puts{0};
    bool failReads = false;

    Async<std::optional<kit::KeyValueEntry>> get(std::string key) const override {
        if (failReads) {
            throw kit::PeltoAPIError(kit::PeltoAPIError::Code::unauthorized);
        }
        co_return co_await api_.get(key);
    }
    Async<std::vector<kit::KeyValueEntry>> list(std::string prefix, int limit) const override {
        co_return co_await api_.list(prefix, limit);
    }
    Async<kit::KeyValuePutResult> put(std::string key, std::string value,
                                      std::int64_t expected) const override {
        const_cast<HookedTransport*>(this)->puts++;
        if (beforePut) {
            co_await beforePut(key);
        }
        co_return co_await api_.put(key, value, expected);
    }
    Async<kit::KeyValuePutResult> remove(std::string key, std::int64_t expected) const override {
        co_return co_await api_.remove(key, expected);
    }

private:
    kit::PeltoAPI api_;
};

class MirrorRelayIntegrationTest : public kit::testing::RelayEndpointFixture {
protected:
    UsageAccountContext context(std::string machineId = "mac-1", std::string token = "tok") const {
        UsageAccountContext c;
        c.serverURL = *platform::Url::parse(relay.baseURL());
        c.token = std::move(token);
        c.contentPublicKey = keys.contentPublicKey();
        c.machineId = std::move(machineId);
        return c;
    }

    std::optional<kit::KeyValueEntry> notifyEntry() {
        auto client = api();
        return run<std::optional<kit::KeyValueEntry>>([&]() -> Async<std::optional<kit::KeyValueEntry>> {
            return client.get("terminal.notify.mac-1");
        });
    }

    kit::AccountKeys keys{mirrorSecret};
};

TEST_F(MirrorRelayIntegrationTest, NotifyStateIsWrittenOnceForEqualFlags) {
    const auto transport = std::make_shared<HookedTransport>(api());
    const auto publisher =
        TerminalNotifyPublisher::make([this] { return std::optional(context()); },
                                      [transport](const UsageAccountContext&) { return transport; },
                                      platform::SystemClock::shared(), platform::Runtime::pool());
    run([&] { return publisher->publish(true, false); });
    auto entry = notifyEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->version, 1); // written expecting no entry (-1)
    const auto opened =
        kit::TerminalInjectCodec::openNotifyState(entry->value, keys.contentKeyPair().secretKey);
    EXPECT_TRUE(opened.enabled);
    EXPECT_FALSE(opened.explicitlyOff);
    EXPECT_EQ(opened.v, 1);
    EXPECT_GT(opened.updatedAt, 1700000000000);

    run([&] { return publisher->publish(true, false); });
    EXPECT_EQ(transport->puts.load(), 1);
    run([&] { return publisher->publish(false, true); });
    entry = notifyEntry();
    EXPECT_EQ(entry->version, 2);
    EXPECT_TRUE(kit::TerminalInjectCodec::openNotifyState(entry->value, keys.contentKeyPair().secretKey)
                    .explicitlyOff);

    // A failed attempt leaves the last write as it was, so the same flags are tried again.
    transport->failReads = true;
    run([&] { return publisher->publish(true, false); });
    transport->failReads = false;
    EXPECT_EQ(notifyEntry()->version, 2);
    run([&] { return publisher->publish(true, false); });
    EXPECT_EQ(notifyEntry()->version, 3);

    // Without a machine id nothing is written.
    const auto anonymous =
        TerminalNotifyPublisher::make([this] { return std::optional(context("")); },
                                      [transport](const UsageAccountContext&) { return transport; },
                                      platform::SystemClock::shared(), platform::Runtime::pool());
    const int before = transport->puts.load();
    run([&] { return anonymous->publish(true, true); });
    EXPECT_EQ(transport->puts.load(), before);
}

TEST_F(MirrorRelayIntegrationTest, NotifyStateConflictsRetryWithAFreshReadAndGiveUpAfterThree) {
    const auto transport = std::make_shared<HookedTransport>(api());
    auto other = api();
    int racing = 0;
    // Another writer moves the key between our read and each write while `racing` lasts.
    transport->beforePut = [&other, &racing](const std::string& key) -> Async<void> {
        if (racing > 0) {
            --racing;
            const auto current = co_await other.get(key);
            co_await other.put(key, "other", current ? current->version : -1);
        }
    };
    const auto publisher =
        TerminalNotifyPublisher::make([this] { return std::optional(context()); },
                                      [transport](const UsageAccountContext&) { return transport; },
                                      platform::SystemClock::shared(), platform::Runtime::pool());
    racing = 2;
    run([&] { return publisher->publish(true, false); });
    EXPECT_EQ(transport->puts.load(), 3);
    auto last = run<std::optional<kit::TerminalMirrorNotifyState>>([&] { return publisher->lastWritten(); });
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->enabled);

    racing = 5;
    run([&] { return publisher->publish(false, false); });
    EXPECT_EQ(transport->puts.load(), 6);
    last = run<std::optional<kit::TerminalMirrorNotifyState>>([&] { return publisher->lastWritten(); });
    EXPECT_TRUE(last->enabled); // given up: the last success stays
    EXPECT_EQ(notifyEntry()->value, "other");
}

TEST_F(MirrorRelayIntegrationTest, TurnPushesTravelAsPlainPushes) {
    std::vector<std::pair<std::string, bool>> results;
    for (const std::string machine : {"mac-1", ""}) {
        const ServerMirrorPushSender sender(
            [this, machine] { return std::optional(context(machine)); },
            [&results](const std::string& id, const kit::SessionPushEventRequest&,
                       const std::optional<kit::SessionPushEventResponse>& response) {
                results.emplace_back(id, response.has_value());
            },
            kit::PeltoAPI::defaultSession(), testsupport::systemSleeper());
        run([&] {
            return sender.send(
                MirrorPushEvent{"relay-7", watch::PlainPushKind::question, MirrorAgent::codex(), {}});
        });
    }
    const auto posted = requests("POST", "/v1/sessions/relay-7/push-event");
    ASSERT_EQ(posted.size(), 2U);
    ASSERT_TRUE(posted[0].contains("body")) << posted[0].dump();
    const auto first = platform::json::parse(posted[0]["body"].get<std::string>());
    EXPECT_EQ(first["kind"], "question");
    EXPECT_FALSE(first["title"].get<std::string>().empty());
    EXPECT_EQ(first["data"]["machineId"], "mac-1");
    EXPECT_EQ(first["data"]["agent"], "codex");
    EXPECT_EQ(first["title"], MirrorAgent::codex().displayName);
    EXPECT_EQ(first["data"]["sessionId"], "relay-7");
    const auto second = platform::json::parse(posted[1]["body"].get<std::string>());
    EXPECT_FALSE(second["data"].contains("machineId"));
    ASSERT_EQ(results.size(), 2U);

    // Without an account nothing is sent.
    const ServerMirrorPushSender none([] { return std::optional<UsageAccountContext>(); }, {},
                                      kit::PeltoAPI::defaultSession(), testsupport::systemSleeper());
    run([&] {
        return none.send(MirrorPushEvent{"relay-8", watch::PlainPushKind::done, MirrorAgent::dsh(), {}});
    });
    EXPECT_TRUE(requests("POST", "/v1/sessions/relay-8/push-event").empty());
}

TEST_F(MirrorRelayIntegrationTest, PresenceKeepsOneClientPerToken) {
    std::string token = "tok";
    std::atomic<int> made{0};
    platform::ManualClock manualClock;
    platform::ManualSleeper quick(manualClock, 5s);
    const auto presence = RealtimeMirrorPresence::make(
        [&] { return std::optional(context("mac-1", token)); }, testsupport::lentSleeper(quick),
        platform::Runtime::pool(),
        [&made](kit::PeltoRealtimeConfiguration configuration) {
            ++made;
            EXPECT_EQ(configuration.peltoClient, "zentrova-mac-mirror/1.0");
            EXPECT_EQ(configuration.initialAppState, "background");
            return zentrova::kit::testsupport::systemRealtime(std::move(configuration));
        },
        zentrova::kit::PeltoDiagnostics::shared());

    // Concurrent first uses end with one client.
    std::atomic<int> done{0};
    const auto executor = queue.executor();
    for (int i = 0; i < 3; ++i) {
        platform::Runtime::spawn(executor, [presence, &done]() -> Async<void> {
            co_await presence->connectedClient();
            ++done;
        });
    }
    EXPECT_TRUE(zentrova::testing::eventually(queue, [&] { return done.load() == 3; }));
    EXPECT_EQ(made.load(), 1);

    run([&] { return presence->alive("relay-1"); });
    EXPECT_EQ(made.load(), 1);
    const auto first = run<std::shared_ptr<kit::PeltoRealtime>>([&] { return presence->connectedClient(); });

    token = "tok-2";
    run([&] { return presence->alive("relay-1"); });
    EXPECT_EQ(made.load(), 2);
    const auto second = run<std::shared_ptr<kit::PeltoRealtime>>([&] { return presence->connectedClient(); });
    EXPECT_NE(first, second);
    EXPECT_FALSE(run<kit::RealtimeConnectionState>([&] { return first->currentState(); }).isConnected());

    run([&] { return presence->disconnect(); });
    run([&] { return presence->alive("relay-1"); });
    EXPECT_EQ(made.load(), 3);
    run([&] { return presence->disconnect(); });
}

TEST_F(MirrorRelayIntegrationTest, PresenceWithoutAChannelRetriesThenGivesUp) {
    platform::ManualClock manualClock;
    platform::ManualSleeper quick(manualClock, 5s);
    UsageAccountContext closed = context();
    closed.serverURL = *platform::Url::parse("http://127.0.0.1:1");
    const auto presence = RealtimeMirrorPresence::make(
        [&] { return std::optional(closed); }, testsupport::lentSleeper(quick), platform::Runtime::pool(),
        zentrova::kit::PeltoRealtime::factory(zentrova::kit::testsupport::systemRealtimeEnvironment()),
        zentrova::kit::PeltoDiagnostics::shared());

    run([&] { return presence->alive("relay-1"); });
    auto waits = quick.requested();
    EXPECT_EQ(std::count(waits.begin(), waits.end(), std::chrono::nanoseconds(500ms)), 10);

    const auto halfSeconds = [&quick] {
        const auto all = quick.requested();
        return std::count(all.begin(), all.end(), std::chrono::nanoseconds(500ms));
    };
    const auto sleptBefore = halfSeconds();
    const auto notConnected = [](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const kit::PeltoRealtimeError& e) {
            return e.code == kit::PeltoRealtimeError::Code::notConnected;
        } catch (...) {
            return false;
        }
    };
    // Eleven calls, ten pauses between them, then notConnected.
    EXPECT_TRUE(notConnected(
        failure([&]() -> Async<void> { co_await presence->updateMetadata("relay-1", 3, "sealed"); })));
    EXPECT_EQ(halfSeconds() - sleptBefore, 10);

    const auto nobody = RealtimeMirrorPresence::make(
        [] { return std::optional<UsageAccountContext>(); }, testsupport::lentSleeper(quick),
        platform::Runtime::pool(),
        zentrova::kit::PeltoRealtime::factory(zentrova::kit::testsupport::systemRealtimeEnvironment()),
        zentrova::kit::PeltoDiagnostics::shared());
    EXPECT_TRUE(
        notConnected(failure([&]() -> Async<void> { co_await nobody->updateMetadata("relay-1", 3, "x"); })));
    run([&] { return nobody->alive("relay-1"); });
    run([&] { return presence->disconnect(); });
}

} // namespace
} // namespace zentrova::app
