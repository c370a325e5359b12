// The terminal bridge channel from the engine's side: inject clients with the session's key and with
// the bridge key the computer publishes, and the computer's sealed documents read leniently through
// the engine's terminal cache (an absent document remembered for its time to live, a failed read not).

#include "kit/Inject/CachedKVTransport.hpp"
#include "kit/Inject/TerminalBridgeKey.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/tests/SyncEngineActionsTestSupport.hpp"
#include "platform/Base64.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;

/// The relay's key-value store as the computer left it; counts reads and fails them on demand.
class BridgeFixtureStore final : public UsageKeyValueTransport {
public:
    platform::Async<std::optional<KeyValueEntry>> get(std::string key) const override {
        // Counted before the failure check, so a read that fails counts as well. The tests use
        // this to tell an answer from the cache from one that asked the store.
        ++reads;
        if (failReads)
            throw std::runtime_error("offline");
        auto found = entries.find(key);
        // A missing key is an ordinary empty result, while failReads throws. The cache has to
        // treat the two differently.
        if (found == entries.end())
            co_return std::nullopt;
        co_return KeyValueEntry{key, found->second, 1};
    }
    platform::Async<std::vector<KeyValueEntry>> list(std::string, int) const override {
        co_return std::vector<KeyValueEntry>{};
    }
    // Without a co_return this is a plain function, so it throws at the call itself and not when
    // the result is awaited. An unexpected write therefore cannot go unnoticed by being left
    // unawaited.
    platform::Async<KeyValuePutResult> put(std::string, std::string, std::int64_t) const override {
        throw std::logic_error("not written here");
    }
    platform::Async<KeyValuePutResult> remove(std::string, std::int64_t) const override {
        throw std::logic_error("not written here");
    }

    std::map<std::string, std::string> entries;
    // Mutable because get() is const in the transport interface.
    mutable int reads = 0;
    bool failReads = false;
};

struct BridgeFixture : ActionsEngine {
    BridgeFixture() {
        harness.onEngine([this](SyncCoordinator& engine) {
            // Replaces the engine's cache with one that takes its time from the fixture, so a test
            // makes entries expire by moving now forward. The clock refers to this object, so the
            // fixture must stay where it is while the cache is in use.
            SyncCoordinatorTestPeer::terminalKV(engine) =
                std::make_shared<TerminalKVCache>([this] { return now; });
        });
    }
    // Sealed to the account's public content key, which the engine can open with the matching
    // secret key.
    std::string sealed(const Json& document) const {
        return TerminalInjectCodec::sealAccountJson(document, harness.accountKeys().contentPublicKey());
    }
    /// A value of the given raw bytes behind base64.
    static std::string raw(const platform::Bytes& bytes) { return platform::Base64::encode(bytes); }

    // T cannot be deduced from a lambda passed as a std::function, so callers name it. The
    // operation writes into a local by reference, which relies on runOK returning after the
    // operation has finished. An empty result means that the engine found nothing; it is not a
    // failure.
    template <typename T>
    std::optional<T> read(std::function<platform::Async<std::optional<T>>(SyncCoordinator&)> operation) {
        std::optional<T> result;
        runOK([&](SyncCoordinator& engine) -> platform::Async<void> { result = co_await operation(engine); });
        return result;
    }
    std::optional<TerminalInjectClient> bridgeClient(const std::string& sessionId) {
        return read<TerminalInjectClient>(
            [&](SyncCoordinator& engine) { return engine.terminalBridgeClient(sessionId, store); });
    }

    std::shared_ptr<BridgeFixtureStore> store = std::make_shared<BridgeFixtureStore>();
    // Fixed, so time passes in a test when the test itself moves it.
    platform::Clock::WallTime now = platform::Clock::WallTime(std::chrono::seconds(1'800'000'000));
};

TEST(SyncEngineBridgeTest, ClientsCarryTheSessionOrTheBridgeKey) {
    BridgeFixture fixture;
    const auto record = fixture.session("s1", Json{{"machineId", "m1"}});
    fixture.install(record);
    // This session has metadata but no machineId in it.
    fixture.install(fixture.session("noMachine", Json{{"path", "/srv"}}));
    const platform::Bytes bridgeKey(32, 0x42);
    for (int v : {0, 1, 7})
        fixture.store->entries["terminal.key.s" + std::to_string(v)] =
            fixture.sealed(Json{{"v", v}, {"key", platform::Base64::encode(bridgeKey)}});
    // From here s1 is served the document with "v" 7, so the bridge client made for s1 below also
    // shows that this value does not matter.
    fixture.store->entries["terminal.key.s1"] = fixture.store->entries["terminal.key.s7"];

    fixture.harness.onEngine([&](SyncCoordinator& engine) {
        auto own = engine.terminalInjectClient("s1", fixture.store);
        ASSERT_TRUE(own);
        EXPECT_EQ(own->sessionId, "s1");
        EXPECT_EQ(own->machineId, "m1");
        EXPECT_EQ(own->contentSecretKey, fixture.harness.accountKeys().contentKeyPair().secretKey);
        // The encryptor cannot be compared with the session's directly, so one seals and the other
        // opens: that works if both hold the same key.
        const auto sealed = own->encryptor->encrypt(platform::Bytes{'{', '}'});
        EXPECT_EQ(fixture.cryptoOf(record).encryptor()->decrypt(sealed), (platform::Bytes{'{', '}'}));
        auto cached = std::dynamic_pointer_cast<const CachedKVTransport>(own->transport);
        ASSERT_TRUE(cached);
        // The client's transport wraps the given store and shares the engine's own cache, so both
        // see the same remembered documents.
        EXPECT_EQ(cached->base, fixture.store);
        EXPECT_EQ(cached->cache, SyncCoordinatorTestPeer::terminalKV(engine));
        EXPECT_FALSE(engine.terminalInjectClient("noMachine", fixture.store)) << "no computer id";
        EXPECT_FALSE(engine.terminalInjectClient("unknown", fixture.store)) << "no key";
    });

    auto bridged = fixture.bridgeClient("s1");
    ASSERT_TRUE(bridged);
    EXPECT_EQ(bridged->machineId, "m1");
    // The cast gives access to the raw key, which must be the one from the key document and not
    // the session's own.
    auto* encryptor = dynamic_cast<const DataKeySessionEncryptor*>(bridged->encryptor.get());
    ASSERT_TRUE(encryptor);
    EXPECT_EQ(encryptor->key, bridgeKey);
    // "noMachine" has neither a computer id nor a key document in the store.
    EXPECT_FALSE(fixture.bridgeClient("noMachine"));

    // The crypto over a bridge key exists exactly when the key document opens, whatever its "v".
    for (const char* id : {"s0", "s1", "s7"}) {
        // No session is installed for s0 and s7, so the crypto depends on the key document alone,
        // unlike the client, which also needs the session's metadata.
        auto crypto = fixture.read<SessionCrypto>(
            [&](SyncCoordinator& engine) { return engine.terminalBridgeCrypto(id, fixture.store); });
        ASSERT_TRUE(crypto) << id;
        EXPECT_EQ(crypto->dataEncryptionKey(), bridgeKey);
    }
    EXPECT_FALSE(fixture.read<SessionCrypto>(
        [&](SyncCoordinator& engine) { return engine.terminalBridgeCrypto("none", fixture.store); }));
}

TEST(SyncEngineBridgeTest, ASessionWithoutMetadataGetsNoBridgeClientAndNoRead) {
    BridgeFixture fixture;
    fixture.install(fixture.session("bare", std::nullopt));
    EXPECT_FALSE(fixture.bridgeClient("bare"));
    EXPECT_FALSE(fixture.bridgeClient("unknown"));
    // Both were refused before the store was asked: "bare" has a record without metadata,
    // "unknown" has no record.
    EXPECT_EQ(fixture.store->reads, 0);
}

TEST(SyncEngineBridgeTest, ValuesThatAreNotSealedDocumentsGiveNothing) {
    BridgeFixture fixture;
    // The raw bytes of a valid document. Its first byte is the format, so the cases can change
    // that one byte and leave the rest intact.
    auto box = TerminalInjectCodec::decodeBase64(
        fixture.sealed(Json{{"v", 1}, {"enabled", true}, {"explicitlyOff", false}, {"updatedAt", 5}}));
    auto withFormat = [&](std::uint8_t format) {
        auto bytes = box;
        bytes[0] = format;
        return BridgeFixture::raw(bytes);
    };
    // The last case opens and is valid JSON, but it lacks the members of a notify state, so
    // decoding it must give nothing as well.
    struct Case {
        const char* what;
        std::string value;
    } cases[] = {
        {"format byte 0x00", withFormat(0x00)},
        {"format byte 0x02", withFormat(0x02)},
        {"an empty value", ""},
        {"not base64", "%%%"},
        {"sealed to another key",
         TerminalInjectCodec::sealAccountJson(Json{{"v", 1}}, platform::Bytes(32, 1))},
        {"another document", fixture.sealed(Json{{"v", 1}})},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fixture.store->entries["terminal.notify.m1"] = k.value;
        // The cache entry is dropped before each read, so that a case cannot be answered from what
        // the case before it left there.
        fixture.harness.onEngine([](SyncCoordinator& engine) {
            SyncCoordinatorTestPeer::terminalKV(engine)->remove("terminal.notify.m1");
        });
        EXPECT_FALSE(fixture.read<TerminalMirrorNotifyState>(
            [&](SyncCoordinator& engine) { return engine.terminalMirrorNotifyState("m1", fixture.store); }));
    }
    // The same bytes unchanged do open, which shows that the refusals above came from the changed
    // format byte and not from the box.
    fixture.store->entries["terminal.notify.m1"] = BridgeFixture::raw(box);
    fixture.harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::terminalKV(engine)->remove("terminal.notify.m1");
    });
    auto state = fixture.read<TerminalMirrorNotifyState>(
        [&](SyncCoordinator& engine) { return engine.terminalMirrorNotifyState("m1", fixture.store); });
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, TerminalMirrorNotifyState(true, false, 5));
}

TEST(SyncEngineBridgeTest, AnAbsentDocumentIsRememberedUntilItsTimeToLiveAndAFailedReadIsNot) {
    BridgeFixture fixture;
    auto openSessions = [&] {
        return fixture.read<TerminalOpenSessions>(
            [&](SyncCoordinator& engine) { return engine.terminalOpenSessions("m1", fixture.store); });
    };
    EXPECT_FALSE(openSessions());
    EXPECT_EQ(fixture.store->reads, 1);
    // The document now exists, but the cache still holds the answer "absent" from the first read,
    // so the count stays at 1.
    fixture.store->entries["terminal.open.m1"] =
        fixture.sealed(Json(TerminalOpenSessions({{"s1", true, true, TerminalOpenState::idle, 3}}, 4)));
    EXPECT_FALSE(openSessions()) << "still known absent";
    EXPECT_EQ(fixture.store->reads, 1);
    fixture.now += std::chrono::seconds(5); // an unpushed open-sessions slot lives 4 s
    auto read = openSessions();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sessions.size(), 1u);
    // The first read and the one after expiry make 2; the two calls between them that were checked
    // as absent cost one read together.
    EXPECT_EQ(fixture.store->reads, 2);

    fixture.store->failReads = true;
    // Without this the document read just now would still be served from the cache, and the
    // failing store would not be asked.
    fixture.harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::terminalKV(engine)->remove("terminal.open.m1");
    });
    // A failing store looks like a missing document to the caller: the result is empty and no
    // error comes out. The two calls raise the count from 2 to 4.
    EXPECT_FALSE(openSessions());
    EXPECT_FALSE(openSessions());
    EXPECT_EQ(fixture.store->reads, 4) << "a failed read is tried again";
    fixture.store->failReads = false;
    // The clock has not moved since the failures, so finding the document at once shows that they
    // left no "absent" entry behind.
    EXPECT_TRUE(openSessions());
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
