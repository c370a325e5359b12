#pragma once
// The client side of the agent inbox: every computer's ring of messages and the account's read and
// deleted marks from the relay's key-value store ("inbox." keys), merged for a user interface, with
// marking read and deleting written back by compare-and-set. Unwritten marks live in a sealed pending
// file so that they survive a restart.
//
// An actor: operations run one at a time on its strand; a refresh suspends on its listing and a
// write on its reads and writes, and everything else may run meanwhile. `reset` and
// `replaceTransport` raise a generation that suspended operations compare after each suspension:
// they then end with CancellationError and apply nothing, as a cancelled task does.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Inbox/AgentInboxDeletedState.hpp"
#include "kit/Inbox/AgentInboxError.hpp"
#include "kit/Inbox/AgentInboxReadState.hpp"
#include "kit/Inbox/AgentInboxRing.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Realtime/RealtimeModels.hpp"
#include "platform/Url.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Actor.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

struct AgentInboxItem {
    AgentInboxMessage message{};
    bool isRead = false;
    friend bool operator==(const AgentInboxItem&, const AgentInboxItem&) = default;
};

class AgentInbox : public platform::Actor, public std::enable_shared_from_this<AgentInbox> {
public:
    using Transport = std::shared_ptr<const UsageKeyValueTransport>;
    using MachineScope = std::optional<std::set<std::string, std::less<>>>;

    static constexpr std::size_t maxMergedMessages = 1000;
    static constexpr int maxWriteAttempts = 3;

    /// The account's content key pair opens and seals; its upstream pair is the alternate. With a
    /// pending directory, the account's pending file there is loaded. The inbox's strand runs on
    /// `executor`; without one it throws std::invalid_argument.
    static std::shared_ptr<AgentInbox> make(Transport transport, const AccountKeys& accountKeys,
                                            std::optional<std::filesystem::path> pendingDirectory,
                                            platform::Executor executor);
    /// One key pair, no alternate, no pending file.
    static std::shared_ptr<AgentInbox> make(Transport transport, platform::Bytes contentSecretKey,
                                            platform::Bytes contentPublicKey, platform::Executor executor);

    /// Application Support + "Zentrova/Sync/Inbox/" + 24 hex digits of the server URL's SHA-256.
    static std::filesystem::path pendingDirectory(const platform::Url& serverURL);

    /// The fingerprint of the content public key; the pending file's name without ".pending".
    std::string accountFingerprint() const;
    /// The pending file; nothing without a pending directory.
    const std::optional<std::filesystem::path>& pendingURL() const { return pendingURL_; }

    platform::Async<void> setMachineScope(MachineScope scope);
    platform::Async<void> replaceTransport(Transport transport);
    platform::Async<void> reset();

    /// Lists "inbox." with `limit` and applies what came back; with `synchronizeChanges`, then writes
    /// what is dirty. Throws the transport's failures and CancellationError.
    platform::Async<AgentInboxRefreshResult> refresh(int limit, bool synchronizeChanges);
    /// Realtime key-value changes, in order; true when any changed what is held or shown.
    platform::Async<bool> apply(std::vector<RealtimeKVChange> changes);

    platform::Async<std::vector<AgentInboxMessage>>
    messages(std::optional<AgentInboxKind> kind = std::nullopt,
             std::optional<std::string> machineId = std::nullopt, bool unreadOnly = false);
    platform::Async<std::optional<AgentInboxMessage>> message(std::string id);
    platform::Async<bool> isRead(AgentInboxMessage message);
    platform::Async<long long> unreadCount(bool standaloneOnly);
    platform::Async<std::vector<AgentInboxItem>> itemsWithReadState();
    platform::Async<long long> unreadableCount();

    platform::Async<bool> hasUnsyncedChanges();
    platform::Async<bool> hasUnsyncedReadMarks();
    platform::Async<bool> hasUnsyncedDeletedIds();
    platform::Async<AgentInboxReadState> readState();
    platform::Async<AgentInboxDeletedState> deletedState();

    /// Each throws the transport's failures, AgentInboxError and CancellationError; the local change
    /// stays, dirty and in the pending file.
    platform::Async<void> markRead(std::vector<std::string> ids);
    platform::Async<void> markAllRead();
    platform::Async<void> syncReadState();
    platform::Async<void> deleteMessages(std::vector<std::string> ids);
    platform::Async<void> deleteAllRead();
    platform::Async<void> deleteAll();
    platform::Async<void> syncDeletedState();
    /// Writes whatever side is dirty; never fails.
    platform::Async<void> retryPendingChanges();

    AgentInbox(Transport transport, platform::Bytes contentSecretKey, platform::Bytes contentPublicKey,
               std::optional<platform::Bytes> alternateSecretKey,
               std::optional<platform::Bytes> alternatePublicKey,
               std::optional<std::filesystem::path> pendingURL, const platform::Executor& executor);

private:
    enum class Field { read, deleted };
    using Versions = std::map<std::string, std::int64_t, std::less<>>;

    bool counts(std::string_view key) const;
    bool accept(const std::string& key, const std::optional<std::string>& value, std::int64_t version);
    std::optional<AgentInboxRing> decodeRing(std::string_view text,
                                             const std::string& expectedMachineId) const;
    std::vector<AgentInboxMessage> mergedMessages(std::optional<AgentInboxKind> kind,
                                                  const std::optional<std::string>& machineId,
                                                  bool unreadOnly) const;
    std::vector<AgentInboxMessage> allMessages() const;
    std::set<std::string, std::less<>> existingMessageIds() const;
    long long countUnreadable() const;
    AgentInboxRefreshResult result() const;
    void pruneRetiredDeletes();
    void checkCurrent(std::uint64_t generation) const;

    platform::Async<void> markReadIds(std::vector<std::string> ids);
    platform::Async<void> deleteIds(std::vector<std::string> ids);
    platform::Async<void> sync(Field field);
    platform::Async<void> retryNow();

    void loadPending(bool merge);
    void savePending();

    Transport transport_;
    platform::Bytes contentSecretKey_{};
    platform::Bytes contentPublicKey_{};
    std::optional<platform::Bytes> alternateInboxKey_{};
    std::optional<platform::Bytes> alternatePublicKey_{};
    std::optional<std::filesystem::path> pendingURL_{};
    std::set<std::string, std::less<>> retiredDeletes_{};
    Versions appliedVersions_;
    Versions unreadableVersions_;
    std::uint64_t generation_ = 0;
    std::uint64_t nextRefresh_ = 0;
    std::uint64_t appliedRefresh_ = 0;
    std::map<std::string, AgentInboxRing, std::less<>> rings_{};
    AgentInboxReadState read_{};
    bool readDirty_ = false;
    AgentInboxDeletedState deleted_{};
    bool deletedDirty_ = false;
    MachineScope machineScope_;
    /// The pending file exists but could not be read (an I/O failure): it is neither removed nor
    /// overwritten until a later read takes its marks in.
    bool pendingUnread_ = false;
};

} // namespace zentrova::kit
