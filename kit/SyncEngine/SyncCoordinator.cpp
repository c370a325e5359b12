/*
 * Builds the engine from its options and saved state, and detaches it again on destruction. The
 * two convenience constructors make a relay client and delegate to the main one, which checks the
 * options, creates the strand, opens the disk store and then reads the outbox, keys, records,
 * markers, cursors and list cache in turn. That restoring runs on the constructing thread, before
 * anyone else can hold the engine; afterwards work has to go through the strand, for which
 * `onStrand` is the general door. Opening the saved records' keys overlaps with the later reads
 * and is collected at the end.
 */
#include "kit/SyncEngine/SyncCoordinator.hpp"

#include "kit/Auth/DeviceIdentity.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/PeltoNetworkPathMonitor.hpp"
#include "kit/Sync/RelayCursorPersisting.hpp"
#include "kit/Sync/RestoredRecordOpener.hpp"
#include "kit/Sync/SyncDiskStore.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/Sync/TransientDetailGate.hpp"
#include "kit/SyncEngine/SyncCoordinatorRestoredOpenings.hpp"
#include "platform/Base64.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/text/Text.hpp"
#include "zentrova/Version.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace zentrova::kit {

// The page helpers (transcriptPage, customTitle, rawChatMessage, isDisplayRole) are defined with the
// rest of the timeline decoding in SyncCoordinatorTimeline.cpp.

// ---- Construction ----

namespace {

/// The system's path monitor behind the engine's seam.
class SystemPathWatcher final : public SyncNetworkPathWatching {
public:
    // The monitor starts with a handler that does nothing, so it can be constructed before the
    // engine has one to give.
    explicit SystemPathWatcher(platform::Executor callbacks)
        : monitor_([]() -> platform::Async<void> { co_return; }, PeltoNetworkPathMonitor::systemMonitors(),
                   std::move(callbacks)) {}
    void setHandler(std::function<platform::Async<void>()> handler) override {
        // An empty function becomes a coroutine that does nothing, so the monitor is never handed
        // an empty callable. The engine's destructor relies on this when it passes `{}` to detach
        // itself.
        if (!handler)
            handler = []() -> platform::Async<void> { co_return; };
        monitor_.setHandler(std::move(handler));
    }
    void start() override { monitor_.start(); }
    void stop() override { monitor_.stop(); }

private:
    PeltoNetworkPathMonitor monitor_;
};

AccountKeys accountKeysOf(const Credentials& credentials) {
    // The length is checked before any key is derived, so a secret of 31 or 33 bytes ends
    // construction with a SyncError.
    if (credentials.secret.size() != 32)
        throw SyncError::of(SyncError::Code::invalidAccountSecret);
    return AccountKeys(platform::bytesOf(credentials.secret));
}

/// A random version 4 UUID from the secure generator.
domain::UUID randomUUID() {
    domain::UUID uuid;
    platform::SecureRandom::fill(uuid.bytes.data(), uuid.bytes.size());
    // The high four bits become the version, 4, and the low four stay random: 0xA7 turns into
    // 0x47.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0f) | 0x40);
    // The top two bits become the variant, binary 10, and the other six stay random: 0xE5 turns
    // into 0xA5.
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3f) | 0x80);
    return uuid;
}

/// Only wrapped data keys (first byte 0) longer than 72 bytes are taken from the key store.
bool isLoadableSessionKey(const std::string& text) {
    // The order of the tests matters: text that is not strict Base64 has no bytes to measure, and
    // the length test guarantees that a first byte exists. Exactly 72 bytes is still refused.
    auto bytes = platform::Base64::decodeStrict(text);
    return bytes && bytes->size() > 72 && (*bytes)[0] == 0;
}

// Turns a missing session into an exception at construction, before a client is built on a null
// pointer.
std::shared_ptr<platform::HttpSession> requiredSession(std::shared_ptr<platform::HttpSession> session) {
    if (!session)
        throw std::invalid_argument("the sync engine needs the relay's HTTP session");
    return session;
}

/// The engine's sleeper as its relay client holds it: the engine's options lend it (it must outlive
/// the engine).
std::shared_ptr<platform::Sleeper> lentSleeper(platform::Sleeper* sleeper) {
    if (sleeper == nullptr)
        throw std::invalid_argument("the sync engine needs a sleeper");
    // The deleter does nothing, so the last copy of this pointer leaves the sleeper alone. The
    // shared pointer therefore keeps nothing alive; the sleeper's owner decides how long it lives.
    return {sleeper, [](platform::Sleeper*) {}};
}

PeltoAPI clientFor(const Credentials& credentials, std::shared_ptr<platform::HttpSession> session,
                   platform::Sleeper* sleeper) {
    PeltoAPI api(credentials, requiredSession(std::move(session)), lentSleeper(sleeper),
                 PeltoAPILogger::disabled());
    // Set only after the client was built, so a missing session or sleeper throws without changing
    // the shared diagnostics.
    PeltoDiagnostics::shared().setServerURL(credentials.serverURL);
    return api;
}

PeltoAPI clientFor(const std::shared_ptr<AuthSession>& authSession,
                   std::shared_ptr<platform::HttpSession> session, platform::Sleeper* sleeper) {
    PeltoAPI api(authSession, requiredSession(std::move(session)), lentSleeper(sleeper),
                 PeltoAPILogger::disabled());
    // Takes the server address the session holds at this moment; a later change of its credentials
    // does not reach the diagnostics from here.
    PeltoDiagnostics::shared().setServerURL(authSession->credentials().serverURL);
    return api;
}

/// The strand's executor, once the options are known to hold what the engine cannot do without.
platform::Executor strandExecutor(const SyncCoordinatorOptions& options) {
    // Runs as the argument of the Actor base, ahead of every member initialiser. The constructor
    // can therefore dereference the clock, sleeper and pool without checking them again.
    if (!options.clock || !options.sleeper || !options.executor || !options.pool || !options.networkMonitor)
        throw std::invalid_argument(
            "the sync engine needs its clock, sleeper, executor, pool and network path watcher");
    return platform::Runtime::makeStrand(*options.executor);
}

} // namespace

std::shared_ptr<SyncNetworkPathWatching> SyncNetworkPathWatching::system(platform::Executor callbacks) {
    return std::make_shared<SystemPathWatcher>(std::move(callbacks));
}

// Members initialise in the order the class declares them, not the order listed here. The clock,
// sleeper, `makeUUID` and `relayGapLedger` must stay declared above `sends`, `catchUps`, `holes`,
// `connection` and the other parts whose default initialisers read them.
SyncCoordinator::SyncCoordinator(PeltoAPI relayAPI, const Credentials& credentials,
                                 std::shared_ptr<SyncRealtimeTransport> realtimeTransport,
                                 std::optional<std::filesystem::path> directory,
                                 std::shared_ptr<SessionKeysStore> sessionKeysStore,
                                 std::shared_ptr<RelayCursorPersisting> cursorStore,
                                 std::function<std::optional<std::string>()> clientID,
                                 std::optional<std::string> clientVersion,
                                 std::shared_ptr<RelayGapLedger> gapLedger, Options options)
    : platform::Actor(strandExecutor(options))
    , api(std::move(relayAPI))
    , realtime(std::move(realtimeTransport))
    , accountKeys(accountKeysOf(credentials))
    , detailCacheGate(std::make_shared<TransientDetailGate>())
    , relayGapLedger(std::move(gapLedger))
    , terminalKV(std::make_shared<TerminalKVCache>([clock = options.clock] { return clock->now(); }))
    , terminalStatusHub(std::make_shared<TerminalStatusPushHub>())
    , networkMonitor(std::move(options.networkMonitor))
    , relayClientID(std::move(clientID))
    , relayClientVersion(std::move(clientVersion))
    , clock(*options.clock)
    , sleeper(*options.sleeper)
    , pool(*options.pool)
    , makeUUID(options.makeUUID ? std::move(options.makeUUID) : UUIDSource(randomUUID)) {
    // The store's time callback holds `this`, so the store must not ask for the time once the
    // engine is gone.
    std::shared_ptr<SyncDiskStoring> store = std::make_shared<SyncDiskStore>(
        std::move(directory), std::move(sessionKeysStore), credentials, [this] { return clock.nowMs(); });
    // The wrapper is in place before the first read, so the restoring below goes through it as
    // well.
    disk = options.wrapDisk ? options.wrapDisk(std::move(store)) : std::move(store);

    sends.restore(disk);
    pendingMachineNames = disk->loadPendingMachineNames();
    // Keys that fail the check are only left out of memory; this loop does not touch the stored
    // copy.
    for (auto& [id, text] : disk->loadSessionKeys())
        if (isLoadableSessionKey(text))
            sessionKeys.emplace(id, std::move(text));
    restoredRecords = disk->loadSessionRecords();
    // The saved records' keys open while the rest is read: one public-key unwrap per record is most
    // of what restoring a long list costs. Joined before construction ends.
    std::optional<RestoredRecordOpener> opener;
    // Without saved records there is no opener and `restoredOpenings` stays null. Nothing from
    // here to `take()` changes `restoredRecords`, which the opener was given; keep it so when
    // adding steps in between.
    if (restoredRecords)
        opener.emplace(accountKeys, restoredRecords->records);
    // Any result other than `loaded` leaves both sets empty and `phoneAuthoredBackfilled` false,
    // so an unread marker file is not mistaken for a complete set that happens to be empty.
    if (auto markers = disk->loadSessionMarkers(); markers.kind == SessionMarkersLoad::Kind::loaded) {
        phoneAuthoredSessionIDs.insert(markers.markers.phoneAuthored.begin(),
                                       markers.markers.phoneAuthored.end());
        goneOnServerSessionIDs.insert(markers.markers.goneOnServer.begin(),
                                      markers.markers.goneOnServer.end());
        phoneAuthoredBackfilled = true;
    }
    relayCursorStore = std::move(cursorStore);
    if (relayCursorStore) {
        // The import comes first so that the two loads below see whatever it brought into the
        // store. Without a cursor store the paging state and the acknowledged positions start
        // empty.
        disk->importLegacyRelayCursors(*relayCursorStore);
        computerHistory.restore(relayCursorStore->loadHistoryState());
        relayAckHighWater = relayCursorStore->loadAckHighWater();
    }
    auto cache = disk->loadListCache();
    // The cached list is taken whole (thousands of summaries are not moved one by one).
    snapshot.sessions = std::move(cache.sessions);
    // A thinking report counts only for `thinkingWindow`, 15 s, so a flag saved by an earlier run
    // says nothing about now.
    for (auto& session : snapshot.sessions)
        session.isThinking = false;
    for (const auto& machine : cache.machines)
        snapshot.machines.push_back(machine.restoredFromCache());
    if (opener)
        restoredOpenings = std::make_shared<RestoredOpenings>(opener->take());
}

// The arguments have no fixed order, so `options` may already be moved from when its sleeper is
// read. That works because the sleeper is a raw pointer, which a move copies and leaves in place.
// A missing session or sleeper throws in `clientFor`, before the main constructor runs.
SyncCoordinator::SyncCoordinator(
    const Credentials& credentials, std::shared_ptr<platform::HttpSession> relaySession,
    std::shared_ptr<SyncRealtimeTransport> realtimeTransport, std::optional<std::filesystem::path> directory,
    std::shared_ptr<SessionKeysStore> sessionKeysStore, std::shared_ptr<RelayCursorPersisting> cursorStore,
    std::function<std::optional<std::string>()> clientID, std::optional<std::string> clientVersion,
    std::shared_ptr<RelayGapLedger> gapLedger, Options options)
    : SyncCoordinator(clientFor(credentials, std::move(relaySession), options.sleeper), credentials,
                      std::move(realtimeTransport), std::move(directory), std::move(sessionKeysStore),
                      std::move(cursorStore), std::move(clientID), std::move(clientVersion),
                      std::move(gapLedger), std::move(options)) {}

// `authSession` must not be null and is not moved here, since two arguments read it. The account
// keys and the disk store are built from the credentials it holds now, while the client keeps the
// session itself.
SyncCoordinator::SyncCoordinator(
    std::shared_ptr<AuthSession> authSession, std::shared_ptr<platform::HttpSession> relaySession,
    std::shared_ptr<SyncRealtimeTransport> realtimeTransport, std::optional<std::filesystem::path> directory,
    std::shared_ptr<SessionKeysStore> sessionKeysStore, std::shared_ptr<RelayCursorPersisting> cursorStore,
    std::function<std::optional<std::string>()> clientID, std::optional<std::string> clientVersion,
    std::shared_ptr<RelayGapLedger> gapLedger, Options options)
    : SyncCoordinator(clientFor(authSession, std::move(relaySession), options.sleeper),
                      authSession->credentials(), std::move(realtimeTransport), std::move(directory),
                      std::move(sessionKeysStore), std::move(cursorStore), std::move(clientID),
                      std::move(clientVersion), std::move(gapLedger), std::move(options)) {}

// The path watcher is shared and may outlive the engine, so its handler is replaced to keep later
// path changes from calling into a destroyed object. The delayed publication is cancelled for the
// same reason.
SyncCoordinator::~SyncCoordinator() {
    if (publishTask)
        publishTask->cancel();
    if (networkMonitor)
        networkMonitor->setHandler({});
}

std::optional<std::string> SyncCoordinator::deviceRelayClientID() {
    try {
        return DeviceIdentity::keychain(DeviceIdentity::keychainService, DeviceIdentity::keychainAccount)
            .deviceID();
    } catch (...) {
        // Any failure to read the keychain gives no id instead of an error, so callers have to
        // cope without one.
        return std::nullopt;
    }
}

std::optional<std::string> SyncCoordinator::bundleRelayClientVersion() {
    // Computed on the first call and kept for the life of the process. A build version of "1.2.3"
    // gives "ios/1.2.3".
    static const std::optional<std::string> version = []() -> std::optional<std::string> {
        const std::string_view build = zentrova::versionString;
        if (build.empty())
            return std::nullopt;
        return "ios/" + std::string(build);
    }();
    return version;
}

platform::Async<void> SyncCoordinator::onStrand(std::function<void(SyncCoordinator&)> body) {
    // Capturing `body` by reference works because it lives in this coroutine's frame, which stays
    // suspended until the inner one has finished. Dropping the `co_await` would leave the
    // reference dangling.
    co_await isolated([this, &body]() -> platform::Async<void> {
        assertOnStrand();
        body(*this);
        co_return;
    });
}

} // namespace zentrova::kit
