/*
 * Seals session records with real keys and serves them through a scripted relay, so the code under
 * test has to decrypt them itself. `addSession` fills a map, the relay's default session handler
 * answers from it, and `channel()` joins that relay to the account context in `current`. Channels
 * share both by pointer, so a changed handler or context reaches a channel already built. Message
 * reads and sends fail as network errors until a test sets their handlers.
 */
#pragma once
// A signed-in account with sessions sealed under their own data keys, and a relay transport whose
// answers a test scripts and whose requests it counts: the ground for account reads and replies.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Sessions/DaemonSessionChild.hpp"
#include "app/SessionsWindow/AccountReplyTransport.hpp"
#include "app/SessionsWindow/SelectedAccountTranscript.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zentrova::app::test {

// The interface's methods are const, so the counters and `posted` are mutable; they are atomic or
// behind the mutex because calls may come from pool threads. The handlers have no lock, so set
// them before a call can be running.
struct ScriptedAccountTransport final : AccountReplyTransport {
    std::function<kit::SessionPage(const kit::SessionPageQuery&)> onSessions;
    std::function<kit::MessagePage(const std::string&, const std::optional<kit::MessageQuery>&,
                                   std::optional<int>, std::optional<std::int64_t>)>
        onMessages;
    std::function<kit::SendMessagesResponse(const std::string&, const std::vector<kit::OutgoingMessage>&)>
        onSend;
    mutable std::atomic<int> sessionRequests{0};
    mutable std::atomic<int> messageRequests{0};
    mutable std::atomic<int> sendRequests{0};
    mutable std::mutex mutex;
    mutable std::vector<kit::OutgoingMessage> posted;
    /// The relay's key-value store as this transport reaches it; none unless a test sets one.
    std::shared_ptr<const kit::UsageKeyValueTransport> store;

    std::shared_ptr<const kit::UsageKeyValueTransport> keyValueStore() const override { return store; }

    platform::Async<kit::SessionPage> sessions(kit::SessionPageQuery query) const override {
        ++sessionRequests;
        if (!onSessions)
            throw kit::PeltoAPIError::network(-1004);
        co_return onSessions(query);
    }
    platform::Async<kit::MessagePage> messages(std::string sessionID, std::optional<kit::MessageQuery> query,
                                               std::optional<int> limit,
                                               std::optional<std::int64_t> maxBytes) const override {
        ++messageRequests;
        if (!onMessages)
            throw kit::PeltoAPIError::network(-1004);
        co_return onMessages(sessionID, query, limit, maxBytes);
    }
    platform::Async<kit::SendMessagesResponse>
    sendMessages(std::string sessionID, std::vector<kit::OutgoingMessage> messages) const override {
        ++sendRequests;
        {
            // Records the messages before the handler or the error, so a failed post still shows
            // what was sent. The lock ends before `onSend` runs, which lets a handler take the
            // same mutex without deadlock.
            std::lock_guard lock(mutex);
            posted.insert(posted.end(), messages.begin(), messages.end());
        }
        if (!onSend)
            throw kit::PeltoAPIError::network(-1001);
        co_return onSend(sessionID, messages);
    }
};

struct AccountFixture {
    kit::AccountKeys keys{platform::Bytes(32, 0x41)};
    UsageAccountContext account;
    std::shared_ptr<ScriptedAccountTransport> relay = std::make_shared<ScriptedAccountTransport>();
    /// What the channel's context source answers; tests change it mid-read.
    std::shared_ptr<std::optional<UsageAccountContext>> current =
        std::make_shared<std::optional<UsageAccountContext>>();
    std::map<std::string, kit::Session> sessions;

    AccountFixture() {
        account.serverURL = *platform::Url::parse("https://relay.test/api");
        account.token = "token-1";
        account.contentPublicKey = keys.contentPublicKey();
        account.masterSecret = platform::Bytes(32, 0x41);
        account.machineId = "mac-1";
        *current = account;
        // Captures `this`, so the fixture must not be moved, and sessions added later are found.
        // Asked for s1 and s9 with only s1 added, it returns s1 and lists s9 as absent; a query
        // without ids gets an empty page.
        relay->onSessions = [this](const kit::SessionPageQuery& query) {
            kit::SessionPage page;
            for (const auto& id : query.ids.value_or(std::vector<std::string>{})) {
                if (auto it = sessions.find(id); it != sessions.end())
                    page.sessions.push_back(it->second);
                else
                    page.absent.push_back(id);
            }
            return page;
        };
    }

    static platform::Json runningMetadata(const std::string& machine = "mac-1") {
        return {{"machineId", machine},
                {"startedBy", "daemon"},
                {"lifecycleState", "running"},
                {"path", "/w/app"}};
    }

    // The key depends on the id's length alone: s1 gives the bytes 2 to 33, and so does s2.
    // `addSession` and `crypto` both call this, so what one seals the other can open.
    platform::Bytes dataKey(const std::string& id) const {
        platform::Bytes key(32, 0);
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(i + id.size());
        return key;
    }

    /// A session record sealed as the daemon writes one.
    kit::Session& addSession(const std::string& id, std::int64_t seq,
                             const platform::Json& metadata = runningMetadata(),
                             const std::optional<platform::Json>& agentState = std::nullopt) {
        kit::SessionCrypto sealing(std::make_shared<const kit::DataKeySessionEncryptor>(dataKey(id)));
        kit::Session session;
        session.id = id;
        session.seq = seq;
        session.updatedAt = 1700000000000 + seq;
        session.active = true;
        session.metadataVersion = 3;
        // Two layers: the data key is wrapped with the account's keys, and the metadata is sealed
        // with the data key, so a reader has to unwrap before it can read.
        session.dataEncryptionKey = kit::Base64Coding::encode(keys.wrap(dataKey(id)));
        session.metadata = sealing.encryptMetadataDictionary(metadata);
        if (agentState)
            session.agentState = sealing.encryptMetadataDictionary(*agentState);
        // Adding an id again replaces its record, which is how a test moves a session to a later
        // sequence. The reference points into the map and stays valid as others are added.
        return sessions[id] = session;
    }

    kit::SessionCrypto crypto(const std::string& id) const {
        return kit::SessionCrypto(std::make_shared<const kit::DataKeySessionEncryptor>(dataKey(id)));
    }

    SelectedAccountTranscript channel() const {
        SelectedAccountTranscript channel;
        auto source = current;
        // Copies the context anew on each call, so a token changed in the middle of a read shows
        // at the next one.
        channel.context = [source] { return *source; };
        auto transport = relay;
        channel.transport =
            [transport](const UsageAccountContext&) -> std::shared_ptr<AccountTranscriptTransport> {
            return transport;
        };
        return channel;
    }
};

/// A session the daemon started and that waits for input, so a reply may go to `target`.
inline DaemonSessionChild waitingChild(const AccountReplyTarget& target) {
    DaemonSessionChild child;
    child.peltoSessionId = target.sessionID;
    child.pid = target.pid;
    child.startedAt = target.startedAt;
    child.state = "idle";
    child.startedBy = "daemon";
    return child;
}

/// Runs `body` to its end on a fresh queue; rethrows what it throws.
inline void run(std::function<platform::Async<void>()> body) {
    // The queue lives in this frame and the call lasts until `body` has ended, so callers may
    // capture their locals by reference.
    platform::MainQueue queue;
    platform::runToCompletion(queue, std::move(body));
}

} // namespace zentrova::app::test
