// The engine's side of a terminal session's inject channel: the client the phone types through, sealed
// with the session's own key or with the bridge key the computer publishes for it, and the computer's
// open-sessions and notify-state documents. Documents the computer publishes are read leniently: any
// failure to read, open or decode one gives no document. Reads go through the engine's terminal cache,
// which remembers an absent document as well as a present one; a failed read is not remembered.

#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Inject/CachedKVTransport.hpp"
#include "kit/Inject/TerminalBridgeKey.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

namespace {

/// The document's stored value: from the cache while fresh, else read and cached (absent included).
platform::Async<std::optional<KeyValueEntry>>
readTerminalDocument(std::shared_ptr<TerminalKVCache> cache,
                     std::shared_ptr<const UsageKeyValueTransport> transport, std::string key) {
    auto lookup = cache->cached(key);
    if (lookup.hit)
        co_return lookup.entry;
    std::optional<KeyValueEntry> entry;
    try {
        entry = co_await transport->get(key);
    } catch (...) {
        co_return std::nullopt;
    }
    cache->store(key, entry);
    co_return entry;
}

template <typename Document, typename Open>
std::optional<Document> openAccountDocument(const std::optional<KeyValueEntry>& entry,
                                            const platform::Bytes& contentSecretKey, Open open) {
    if (!entry)
        return std::nullopt;
    try {
        return open(entry->value, contentSecretKey);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::optional<TerminalInjectClient>
SyncCoordinator::terminalInjectClient(const std::string& sessionId,
                                      std::shared_ptr<const UsageKeyValueTransport> transport) {
    assertOnStrand();
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto)
        return std::nullopt;
    auto metadata = sessionMetadata.find(sessionId);
    if (metadata == sessionMetadata.end() || !metadata->second.machineId)
        return std::nullopt;
    TerminalInjectClient client;
    client.transport = std::make_shared<CachedKVTransport>(std::move(transport), terminalKV);
    client.encryptor = sessionCrypto->encryptor();
    client.contentSecretKey = accountKeys.contentKeyPair().secretKey;
    client.sessionId = sessionId;
    client.machineId = *metadata->second.machineId;
    return client;
}

platform::Async<std::optional<TerminalInjectClient>>
SyncCoordinator::terminalBridgeClient(std::string sessionId,
                                      std::shared_ptr<const UsageKeyValueTransport> transport) {
    using Result = std::optional<TerminalInjectClient>;
    std::function<platform::Async<Result>()> body = [this, sessionId,
                                                     transport]() -> platform::Async<Result> {
        auto metadata = sessionMetadata.find(sessionId);
        if (metadata == sessionMetadata.end() || !metadata->second.machineId)
            co_return std::nullopt;
        const std::string machineId = *metadata->second.machineId;
        auto entry = co_await readTerminalDocument(terminalKV, transport,
                                                   std::string(TerminalInject::bridgeKeyPrefix) + sessionId);
        const auto secretKey = accountKeys.contentKeyPair().secretKey;
        auto bridgeKey =
            openAccountDocument<TerminalBridgeKey>(entry, secretKey, TerminalInjectCodec::openBridgeKey);
        if (!bridgeKey)
            co_return std::nullopt;
        TerminalInjectClient client;
        client.transport = std::make_shared<CachedKVTransport>(transport, terminalKV);
        client.encryptor = std::make_shared<DataKeySessionEncryptor>(bridgeKey->key);
        client.contentSecretKey = secretKey;
        client.sessionId = sessionId;
        client.machineId = machineId;
        co_return client;
    };
    co_return co_await isolated<Result>(std::move(body));
}

platform::Async<std::optional<SessionCrypto>>
SyncCoordinator::terminalBridgeCrypto(std::string sessionId,
                                      std::shared_ptr<const UsageKeyValueTransport> transport) {
    using Result = std::optional<SessionCrypto>;
    std::function<platform::Async<Result>()> body = [this, sessionId,
                                                     transport]() -> platform::Async<Result> {
        auto entry = co_await readTerminalDocument(terminalKV, transport,
                                                   std::string(TerminalInject::bridgeKeyPrefix) + sessionId);
        auto bridgeKey = openAccountDocument<TerminalBridgeKey>(entry, accountKeys.contentKeyPair().secretKey,
                                                                TerminalInjectCodec::openBridgeKey);
        if (!bridgeKey)
            co_return std::nullopt;
        co_return SessionCrypto(std::make_shared<DataKeySessionEncryptor>(bridgeKey->key));
    };
    co_return co_await isolated<Result>(std::move(body));
}

platform::Async<std::optional<TerminalOpenSessions>>
SyncCoordinator::terminalOpenSessions(std::string machineId,
                                      std::shared_ptr<const UsageKeyValueTransport> transport) {
    using Result = std::optional<TerminalOpenSessions>;
    std::function<platform::Async<Result>()> body = [this, machineId,
                                                     transport]() -> platform::Async<Result> {
        auto entry = co_await readTerminalDocument(terminalKV, transport, TerminalOpen::key(machineId));
        co_return openAccountDocument<TerminalOpenSessions>(entry, accountKeys.contentKeyPair().secretKey,
                                                            TerminalInjectCodec::openOpenSessions);
    };
    co_return co_await isolated<Result>(std::move(body));
}

platform::Async<std::optional<TerminalMirrorNotifyState>>
SyncCoordinator::terminalMirrorNotifyState(std::string machineId,
                                           std::shared_ptr<const UsageKeyValueTransport> transport) {
    using Result = std::optional<TerminalMirrorNotifyState>;
    std::function<platform::Async<Result>()> body = [this, machineId,
                                                     transport]() -> platform::Async<Result> {
        auto entry = co_await readTerminalDocument(terminalKV, transport, TerminalNotify::key(machineId));
        co_return openAccountDocument<TerminalMirrorNotifyState>(
            entry, accountKeys.contentKeyPair().secretKey, TerminalInjectCodec::openNotifyState);
    };
    co_return co_await isolated<Result>(std::move(body));
}

} // namespace zentrova::kit
