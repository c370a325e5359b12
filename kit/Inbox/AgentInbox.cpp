// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Inbox/AgentInbox.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Inbox/AgentInboxAccount.hpp"
#include "kit/Inbox/AgentInboxCodec.hpp"
#include "platform/Files.hpp"
#include "platform/crypto/Digest.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Runtime.hpp"

#include <algorithm>
#include <stdexcept>

namespace zentrova::kit {

using platform::Async;

namespace {

constexpr std::string_view listPrefix = "inbox.";

std::int64_t versionOr(const std::map<std::string, std::int64_t, std::less<>>& versions, std::string_view key,
                       std::int64_t fallback) {
    const auto found = versions.find(key);
    return found == versions.end() ? fallback : found->second;
}

} // namespace

AgentInbox::AgentInbox(Transport transport, platform::Bytes contentSecretKey,
                       platform::Bytes contentPublicKey, std::optional<platform::Bytes> alternateSecretKey,
                       std::optional<platform::Bytes> alternatePublicKey,
                       std::optional<std::filesystem::path> pendingURL, const platform::Executor& executor)
    : Actor(executor)
    , transport_(std::move(transport))
    , contentSecretKey_(std::move(contentSecretKey))
    , contentPublicKey_(std::move(contentPublicKey))
    , alternateInboxKey_(std::move(alternateSecretKey))
    , alternatePublicKey_(std::move(alternatePublicKey))
    , pendingURL_(std::move(pendingURL)) {
    // Nothing else can reach the inbox before it is handed out, so loading touches the state directly.
    if (pendingURL_) {
        platform::Files::removeStaleTemporaries(pendingURL_->parent_path());
        loadPending(false);
    }
}

namespace {
// Runs while the arguments of make_shared are evaluated, so an empty executor throws before any
// inbox is constructed.
platform::Executor requiredExecutor(platform::Executor executor) {
    if (!executor)
        throw std::invalid_argument("an agent inbox needs the executor its strand runs on");
    return executor;
}
} // namespace

// The pending file is named after the fingerprint of the content public key, so accounts with
// different fingerprints can share one directory. Without a directory there is no pending path and
// the constructor loads nothing.
std::shared_ptr<AgentInbox> AgentInbox::make(Transport transport, const AccountKeys& accountKeys,
                                             std::optional<std::filesystem::path> pendingDirectory,
                                             platform::Executor executor) {
    std::optional<std::filesystem::path> pendingURL;
    if (pendingDirectory)
        pendingURL = *pendingDirectory /
                     (AgentInboxAccount::fingerprint(accountKeys.contentKeyPair().publicKey) + ".pending");
    return std::make_shared<AgentInbox>(
        std::move(transport), accountKeys.contentKeyPair().secretKey, accountKeys.contentKeyPair().publicKey,
        accountKeys.upstreamContentKeyPair().secretKey, accountKeys.upstreamContentKeyPair().publicKey,
        std::move(pendingURL), requiredExecutor(std::move(executor)));
}

// Without alternate keys, documents open with the content key alone, and without a pending path
// nothing is loaded at construction.
std::shared_ptr<AgentInbox> AgentInbox::make(Transport transport, platform::Bytes contentSecretKey,
                                             platform::Bytes contentPublicKey, platform::Executor executor) {
    return std::make_shared<AgentInbox>(std::move(transport), std::move(contentSecretKey),
                                        std::move(contentPublicKey), std::nullopt, std::nullopt, std::nullopt,
                                        requiredExecutor(std::move(executor)));
}

// Gives each server address its own folder. The first 12 bytes of the SHA-256 digest become a name
// of 24 hex characters, which holds no character a path could trip over.
std::filesystem::path AgentInbox::pendingDirectory(const platform::Url& serverURL) {
    const auto digest = platform::Digest::sha256(serverURL.string());
    return domain::FileLocationGuard::applicationSupportForDefaults() / "Zentrova" / "Sync" / "Inbox" /
           platform::Hex::encode(platform::ByteView(digest.data(), 12));
}

std::string AgentInbox::accountFingerprint() const {
    return AgentInboxAccount::fingerprint(contentPublicKey_);
}

// Guards code that has waited. The caller notes generation_ before it suspends and passes it here
// afterwards; replaceTransport and reset raise the counter, so work begun before either of them
// ends as cancelled instead of writing into the new state.
void AgentInbox::checkCurrent(std::uint64_t generation) const {
    if (generation != generation_)
        throw platform::CancellationError();
}

// Scope, transport, reset

Async<void> AgentInbox::setMachineScope(MachineScope scope) {
    // The captured self keeps the inbox alive for as long as the queued task exists, since the
    // body works through this. The other isolated calls do the same.
    return isolated([this, self = shared_from_this(), scope = std::move(scope)]() mutable -> Async<void> {
        assertOnStrand();
        machineScope_ = std::move(scope);
        co_return;
    });
}

Async<void> AgentInbox::replaceTransport(Transport transport) {
    return isolated(
        [this, self = shared_from_this(), transport = std::move(transport)]() mutable -> Async<void> {
            assertOnStrand();
            // A refresh still waiting on the old transport now fails checkCurrent, so its listing
            // is not merged after the switch.
            ++generation_;
            transport_ = std::move(transport);
            co_return;
        });
}

Async<void> AgentInbox::reset() {
    return isolated([this, self = shared_from_this()]() -> Async<void> {
        assertOnStrand();
        // Raised before the state is cleared so that a refresh in flight cannot refill it. The
        // refresh token counters are left alone: tokens keep rising across a reset.
        ++generation_;
        appliedVersions_.clear();
        unreadableVersions_.clear();
        rings_.clear();
        read_ = {};
        deleted_ = {};
        readDirty_ = false;
        deletedDirty_ = false;
        machineScope_.reset();
        retiredDeletes_.clear();
        // Saving comes last, when the marks and their dirty flags are already cleared.
        savePending();
        co_return;
    });
}

// Accepting documents

bool AgentInbox::counts(std::string_view key) const {
    // The two marks documents count whatever the scope is. A ring counts only when its machine is
    // in the scope, so before a scope is set no ring does.
    if (key == AgentInboxReadState::key || key == AgentInboxDeletedState::key)
        return true;
    const auto machine = AgentInboxRing::machineIdFromKey(key);
    return machine && machineScope_ && machineScope_->contains(*machine);
}

std::optional<AgentInboxRing> AgentInbox::decodeRing(std::string_view text,
                                                     const std::string& expectedMachineId) const {
    std::optional<AgentInboxRing> ring;
    try {
        ring = AgentInboxCodec::decodeRing(text, contentSecretKey_);
    } catch (const BoxError& error) {
        // Only a failed authentication suggests that another key sealed the ring. Other box
        // errors, and a failed authentication without an alternate key, end the attempt here.
        if (error.code != BoxError::Code::authenticationFailed || !alternateInboxKey_)
            return std::nullopt;
        try {
            ring = AgentInboxCodec::decodeRing(text, *alternateInboxKey_);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The machine named inside the ring must match the one in its key; otherwise one machine's
    // messages would be filed under another.
    if (ring->machineId != expectedMachineId)
        return std::nullopt;
    return ring;
}

namespace {

/// The state a stored marks document holds, opened with the content key and then the alternate
/// one; nothing when neither opens it. `sealedFor` names the public key of the key that opened it.
template <typename State, typename Decode>
std::optional<State> decodeMarks(std::string_view text, platform::ByteView secretKey,
                                 const std::optional<platform::Bytes>& alternateSecret,
                                 const std::optional<platform::Bytes>& alternatePublic, Decode decode,
                                 bool* openedWithAlternate = nullptr) {
    // Unlike decodeRing, a failure of any standard exception type leads on to the alternate key,
    // not just a failed authentication.
    try {
        return decode(text, secretKey);
    } catch (const std::exception&) {
        // Not sealed for the content key: the alternate key may open it below.
    }
    if (!alternateSecret || !alternatePublic)
        return std::nullopt;
    try {
        State state = decode(text, *alternateSecret);
        // Set only after the decode has succeeded, so a failed attempt leaves the caller's flag as
        // it was.
        if (openedWithAlternate != nullptr)
            *openedWithAlternate = true;
        return state;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Takes in one document, from a listing or a realtime change, if its version is new enough. Marks
// are merged into the held state, rings replace the held ring, and a document that cannot be
// opened is only noted by version. Returns true when held content changed or when the unreadable
// state of a key that counts has changed.
bool AgentInbox::accept(const std::string& key, const std::optional<std::string>& value,
                        std::int64_t version) {
    assertOnStrand();
    // With version 5 applied, an incoming 5 or 4 is refused and 6 goes on. A key not seen before
    // has the lowest possible floor.
    if (versionOr(appliedVersions_, key, INT64_MIN) >= version)
        return false;
    // The comparison is strict so that the same document can be tried again: with version 7 noted
    // as unreadable, 6 is refused but another 7 is decoded once more.
    if (const auto unreadable = unreadableVersions_.find(key);
        unreadable != unreadableVersions_.end() && unreadable->second > version)
        return false;

    const bool isRead = key == AgentInboxReadState::key;
    const bool isDeleted = key == AgentInboxDeletedState::key;
    const auto machine = AgentInboxRing::machineIdFromKey(key);
    // An unknown key leaves no version behind, so it cannot show up in the unreadable count or in
    // the clean-up after a refresh.
    if (!isRead && !isDeleted && !machine)
        return false;
    const bool keyCounts = counts(key);

    bool changed = false;
    bool readable = true;
    if (isRead) {
        // A marks document without a value does not clear the held marks; only its version is
        // recorded below. The deleted marks are treated alike.
        if (value) {
            auto decoded =
                decodeMarks<AgentInboxReadState>(*value, contentSecretKey_, alternateInboxKey_,
                                                 alternatePublicKey_, AgentInboxCodec::decodeReadState);
            if (!decoded) {
                readable = false;
            } else {
                AgentInboxReadState merged = read_.merged(*decoded);
                changed = merged != read_;
                if (changed)
                    read_ = std::move(merged);
            }
        }
    } else if (isDeleted) {
        if (value) {
            auto decoded =
                decodeMarks<AgentInboxDeletedState>(*value, contentSecretKey_, alternateInboxKey_,
                                                    alternatePublicKey_, AgentInboxCodec::decodeDeletedState);
            if (!decoded) {
                readable = false;
            } else {
                AgentInboxDeletedState merged = deleted_.merged(*decoded);
                changed = merged != deleted_;
                if (changed)
                    deleted_ = std::move(merged);
            }
        }
    } else if (!value) {
        // A ring document without a value means the ring is gone, which is a change only if one
        // was held.
        changed = rings_.erase(*machine) > 0;
    } else if (auto ring = decodeRing(*value, *machine)) {
        const auto held = rings_.find(*machine);
        changed = held == rings_.end() || held->second != *ring;
        if (changed)
            rings_[*machine] = std::move(*ring);
    } else {
        readable = false;
    }

    const auto unreadable = unreadableVersions_.find(key);
    const bool wasUnreadable = unreadable != unreadableVersions_.end();
    // The failed version goes into its own map and leaves appliedVersions_ and any held ring
    // untouched, so the last readable messages stay visible. Meeting the same unreadable version
    // again is no news and returns false.
    if (!readable) {
        const bool news = !wasUnreadable || unreadable->second != version;
        unreadableVersions_[key] = version;
        return keyCounts && news;
    }
    // Recorded even when the content was equal, so that older versions are refused from now on.
    appliedVersions_[key] = version;
    if (wasUnreadable)
        unreadableVersions_.erase(unreadable);
    // A document that becomes readable lowers the unreadable count, which callers need to hear
    // about even if its content matches what is held.
    return changed || (keyCounts && wasUnreadable);
}

// Refresh and realtime changes

Async<AgentInboxRefreshResult> AgentInbox::refresh(int limit, bool synchronizeChanges) {
    return isolated<AgentInboxRefreshResult>([this, self = shared_from_this(), limit,
                                              synchronizeChanges]() -> Async<AgentInboxRefreshResult> {
        assertOnStrand();
        // Tokens follow the order in which refreshes start, which need not be the order in which
        // their listings arrive.
        const std::uint64_t token = nextRefresh_++;
        const std::uint64_t generation = generation_;
        // These copies are taken before the wait, so that the clean-up below can tell which keys a
        // realtime change touched in the meantime.
        const Versions appliedBefore = appliedVersions_;
        const Versions unreadableBefore = unreadableVersions_;
        // The local copy keeps this listing on one transport even if replaceTransport swaps the
        // member during the wait.
        const Transport transport = transport_;

        const std::vector<KeyValueEntry> entries = co_await transport->list(std::string(listPrefix), limit);
        co_await platform::throwIfCancelled();
        checkCurrent(generation);
        // A later refresh has already been applied, so this older listing is dropped. If token 1
        // finishes first, appliedRefresh_ is 2; token 0 then finds 2 >= 1 and returns the current
        // counts.
        if (appliedRefresh_ >= token + 1)
            co_return result();
        appliedRefresh_ = token + 1;
        // Must be read before the entries are accepted: the comparison further down finds messages
        // that this refresh made disappear.
        const auto before = existingMessageIds();

        std::set<std::string, std::less<>> listed;
        for (const auto& entry : entries) {
            listed.insert(entry.key);
            accept(entry.key, entry.value, entry.version);
        }

        // Only a listing shorter than the limit proves that a missing key is really gone. With a
        // limit of 100 and 100 entries, the key may simply have been cut off.
        if (static_cast<long long>(entries.size()) < static_cast<long long>(limit)) {
            std::set<std::string, std::less<>> remembered;
            for (const auto& [key, version] : appliedBefore)
                remembered.insert(key);
            for (const auto& [key, version] : unreadableBefore)
                remembered.insert(key);
            for (const auto& key : remembered) {
                if (listed.contains(key))
                    continue;
                const auto applied = [&](const Versions& versions) -> std::optional<std::int64_t> {
                    const auto found = versions.find(key);
                    return found == versions.end() ? std::nullopt : std::optional(found->second);
                };
                // The key's version moved while the listing was under way, so the listing may be
                // older than what is held and its silence proves nothing.
                if (applied(appliedBefore) != applied(appliedVersions_) ||
                    applied(unreadableBefore) != applied(unreadableVersions_))
                    continue;
                // The applied version stays behind on purpose of order: a late change with the
                // same or an older version cannot bring the ring back. A missing marks document
                // leaves the held marks in place.
                unreadableVersions_.erase(key);
                if (const auto machine = AgentInboxRing::machineIdFromKey(key))
                    rings_.erase(*machine);
            }
            // A delete mark may go only when its message is in no ring. An unreadable document
            // could still hold it, so one such document puts the whole step off.
            if (unreadableVersions_.empty()) {
                const auto current = existingMessageIds();
                for (const auto& id : before)
                    if (deleted_.ids.contains(id) && !current.contains(id))
                        retiredDeletes_.insert(id);
                // An id that is present again needs its delete mark, so it leaves the retired set
                // before pruning.
                for (const auto& id : current)
                    retiredDeletes_.erase(id);
                // Keeps the set bounded by dropping it whole; the pruning that follows then
                // removes no marks on its account.
                if (retiredDeletes_.size() > AgentInboxDeletedState::maxIds)
                    retiredDeletes_.clear();
                pruneRetiredDeletes();
            }
        }

        if (synchronizeChanges) {
            co_await retryNow();
            // Cancellation and generation are checked again because retryNow was another wait,
            // during which a reset may have happened.
            co_await platform::throwIfCancelled();
            checkCurrent(generation);
        }
        co_return result();
    });
}

Async<bool> AgentInbox::apply(std::vector<RealtimeKVChange> changes) {
    return isolated<bool>([this, self = shared_from_this(), changes = std::move(changes)]() -> Async<bool> {
        assertOnStrand();
        bool any = false;
        // accept stands on the left of the || so that it runs for every change; the other way
        // round, the first true would skip the rest.
        for (const auto& change : changes)
            any = accept(change.key, change.value, change.version) || any;
        co_return any;
    });
}

void AgentInbox::pruneRetiredDeletes() {
    assertOnStrand();
    // The ids stay in retiredDeletes_ after their marks are erased, so a mark that a later merge
    // brings back can be removed again by the next complete refresh.
    for (const auto& id : retiredDeletes_)
        deleted_.ids.erase(id);
    deleted_.prune();
}

// Counts all held rings and unreadable documents regardless of machine scope, unlike
// countUnreadable.
AgentInboxRefreshResult AgentInbox::result() const {
    return {static_cast<long long>(unreadableVersions_.size()), static_cast<long long>(rings_.size())};
}

// Queries

std::set<std::string, std::less<>> AgentInbox::existingMessageIds() const {
    std::set<std::string, std::less<>> ids;
    for (const auto& [machine, ring] : rings_)
        for (const auto& message : ring.messages)
            ids.insert(message.id);
    return ids;
}

std::vector<AgentInboxMessage> AgentInbox::allMessages() const {
    std::vector<AgentInboxMessage> out;
    // Until a scope is set no messages are shown, even if rings are already held.
    if (!machineScope_)
        return out;
    for (const auto& [machine, ring] : rings_)
        if (machineScope_->contains(machine))
            out.insert(out.end(), ring.messages.begin(), ring.messages.end());
    return out;
}

std::vector<AgentInboxMessage> AgentInbox::mergedMessages(std::optional<AgentInboxKind> kind,
                                                          const std::optional<std::string>& machineId,
                                                          bool unreadOnly) const {
    std::vector<AgentInboxMessage> all = allMessages();
    // Newest first, with the smaller id first among equal times, so the order does not depend on
    // which ring a message came from.
    std::stable_sort(all.begin(), all.end(), [](const AgentInboxMessage& a, const AgentInboxMessage& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return a.id < b.id;
    });
    std::set<std::string, std::less<>> seen;
    std::vector<AgentInboxMessage> out;
    for (auto& message : all) {
        // The id is claimed before the filters run. If the newest copy is deleted or filtered out,
        // an older copy with the same id does not take its place.
        if (!seen.insert(message.id).second)
            continue;
        if (deleted_.isDeleted(message) || (kind && message.kind != *kind) ||
            (machineId && message.machineId != *machineId) || (unreadOnly && read_.isRead(message)))
            continue;
        out.push_back(std::move(message));
        // The limit applies after filtering, so skipped messages do not use it up.
        if (out.size() >= maxMergedMessages)
            break;
    }
    return out;
}

long long AgentInbox::countUnreadable() const {
    long long count = 0;
    for (const auto& [key, version] : unreadableVersions_)
        if (counts(key))
            ++count;
    return count;
}

Async<std::vector<AgentInboxMessage>> AgentInbox::messages(std::optional<AgentInboxKind> kind,
                                                           std::optional<std::string> machineId,
                                                           bool unreadOnly) {
    return isolated<std::vector<AgentInboxMessage>>([this, self = shared_from_this(), kind,
                                                     machineId = std::move(machineId),
                                                     unreadOnly]() -> Async<std::vector<AgentInboxMessage>> {
        assertOnStrand();
        co_return mergedMessages(kind, machineId, unreadOnly);
    });
}

// Searches the merged list, so a message that is deleted, outside the scope or beyond the list's
// limit gives nothing.
Async<std::optional<AgentInboxMessage>> AgentInbox::message(std::string id) {
    return isolated<std::optional<AgentInboxMessage>>(
        [this, self = shared_from_this(), id = std::move(id)]() -> Async<std::optional<AgentInboxMessage>> {
            assertOnStrand();
            for (auto& message : mergedMessages(std::nullopt, std::nullopt, false))
                if (message.id == id)
                    co_return std::move(message);
            co_return std::nullopt;
        });
}

Async<bool> AgentInbox::isRead(AgentInboxMessage message) {
    return isolated<bool>([this, self = shared_from_this(), message = std::move(message)]() -> Async<bool> {
        assertOnStrand();
        // Judges the message as passed in; it need not be held in any ring.
        co_return read_.isRead(message);
    });
}

Async<long long> AgentInbox::unreadCount(bool standaloneOnly) {
    return isolated<long long>([this, self = shared_from_this(), standaloneOnly]() -> Async<long long> {
        assertOnStrand();
        long long count = 0;
        // Built on the merged list, so the count cannot exceed maxMergedMessages, and with
        // standaloneOnly session events are left out after that limit has been applied.
        for (const auto& message : mergedMessages(std::nullopt, std::nullopt, true))
            if (!standaloneOnly || message.kind != AgentInboxKind::sessionEvent)
                ++count;
        co_return count;
    });
}

Async<std::vector<AgentInboxItem>> AgentInbox::itemsWithReadState() {
    return isolated<std::vector<AgentInboxItem>>(
        [this, self = shared_from_this()]() -> Async<std::vector<AgentInboxItem>> {
            assertOnStrand();
            std::vector<AgentInboxItem> items;
            for (auto& message : mergedMessages(std::nullopt, std::nullopt, false)) {
                // The read state is taken before the message is moved into the item, as the
                // moved-from message could no longer be judged.
                const bool read = read_.isRead(message);
                items.push_back({std::move(message), read});
            }
            co_return items;
        });
}

Async<long long> AgentInbox::unreadableCount() {
    return isolated<long long>([this, self = shared_from_this()]() -> Async<long long> {
        assertOnStrand();
        // Covers the marks documents and rings inside the machine scope, so setting another scope
        // can change the number without any new document.
        co_return countUnreadable();
    });
}

} // namespace zentrova::kit
