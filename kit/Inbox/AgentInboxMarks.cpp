// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The writing side of the inbox: read and deleted marks, their compare-and-set writes and the
// pending-changes file.

#include "kit/Inbox/AgentInbox.hpp"
#include "kit/Inbox/AgentInboxCodec.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/RepeatedFailureLog.hpp"
#include "platform/runtime/Cancellation.hpp"

namespace zentrova::kit {

using platform::Async;

namespace {

platform::ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr std::string_view savingPending = "saving the inbox marks not yet sent";
constexpr std::string_view removingPending = "removing the file of inbox marks already sent";

/// Saves of the pending marks follow every change; a disk that refuses them is logged once.
platform::RepeatedFailureLog& pendingFailures() {
    static platform::RepeatedFailureLog log(platform::Logger(platform::logSubsystem, "inbox"));
    return log;
}

} // namespace

Async<bool> AgentInbox::hasUnsyncedChanges() {
    return isolated<bool>([this, self = shared_from_this()]() -> Async<bool> {
        assertOnStrand();
        co_return readDirty_ || deletedDirty_;
    });
}

Async<bool> AgentInbox::hasUnsyncedReadMarks() {
    return isolated<bool>([this, self = shared_from_this()]() -> Async<bool> {
        assertOnStrand();
        co_return readDirty_;
    });
}

Async<bool> AgentInbox::hasUnsyncedDeletedIds() {
    return isolated<bool>([this, self = shared_from_this()]() -> Async<bool> {
        assertOnStrand();
        co_return deletedDirty_;
    });
}

Async<AgentInboxReadState> AgentInbox::readState() {
    return isolated<AgentInboxReadState>([this, self = shared_from_this()]() -> Async<AgentInboxReadState> {
        assertOnStrand();
        co_return read_;
    });
}

Async<AgentInboxDeletedState> AgentInbox::deletedState() {
    return isolated<AgentInboxDeletedState>(
        [this, self = shared_from_this()]() -> Async<AgentInboxDeletedState> {
            assertOnStrand();
            co_return deleted_;
        });
}

// Marking read

Async<void> AgentInbox::markRead(std::vector<std::string> ids) {
    return isolated([this, self = shared_from_this(), ids = std::move(ids)]() mutable -> Async<void> {
        co_await markReadIds(std::move(ids));
    });
}

Async<void> AgentInbox::markReadIds(std::vector<std::string> ids) {
    assertOnStrand();
    std::map<std::string, std::int64_t, std::less<>> createdAt;
    for (const auto& message : mergedMessages(std::nullopt, std::nullopt, false)) {
        auto [slot, inserted] = createdAt.emplace(message.id, message.createdAt);
        if (!inserted)
            slot->second = std::max(slot->second, message.createdAt);
    }
    bool entered = false;
    for (const auto& id : ids) {
        if (read_.ids.contains(id))
            continue;
        const auto found = createdAt.find(id);
        if (found != createdAt.end() && found->second > read_.upTo) {
            read_.ids[id] = found->second;
            entered = true;
        }
    }
    if (!entered)
        co_return;
    read_.prune();
    readDirty_ = true;
    savePending();
    co_await sync(Field::read);
}

Async<void> AgentInbox::markAllRead() {
    return isolated([this, self = shared_from_this()]() -> Async<void> {
        assertOnStrand();
        const auto shown = mergedMessages(std::nullopt, std::nullopt, false);
        if (shown.empty() || shown.front().createdAt <= read_.upTo)
            co_return;
        read_.upTo = shown.front().createdAt;
        read_.prune();
        readDirty_ = true;
        savePending();
        co_await sync(Field::read);
    });
}

Async<void> AgentInbox::syncReadState() {
    return isolated([this, self = shared_from_this()]() -> Async<void> { co_await sync(Field::read); });
}

// Deleting

Async<void> AgentInbox::deleteMessages(std::vector<std::string> ids) {
    return isolated([this, self = shared_from_this(), ids = std::move(ids)]() mutable -> Async<void> {
        co_await deleteIds(std::move(ids));
    });
}

Async<void> AgentInbox::deleteIds(std::vector<std::string> ids) {
    assertOnStrand();
    std::map<std::string, std::int64_t, std::less<>> createdAt;
    for (const auto& message : allMessages()) {
        auto [slot, inserted] = createdAt.emplace(message.id, message.createdAt);
        if (!inserted)
            slot->second = std::max(slot->second, message.createdAt);
    }
    bool entered = false;
    for (const auto& id : ids) {
        if (deleted_.ids.contains(id))
            continue;
        if (const auto found = createdAt.find(id); found != createdAt.end()) {
            deleted_.ids[id] = found->second;
            entered = true;
        }
    }
    if (!entered)
        co_return;
    deleted_.prune();
    deletedDirty_ = true;
    savePending();
    co_await sync(Field::deleted);
}

Async<void> AgentInbox::deleteAllRead() {
    return isolated([this, self = shared_from_this()]() -> Async<void> {
        assertOnStrand();
        std::vector<std::string> ids;
        for (const auto& message : mergedMessages(std::nullopt, std::nullopt, false))
            if (read_.isRead(message))
                ids.push_back(message.id);
        co_await deleteIds(std::move(ids));
    });
}

Async<void> AgentInbox::deleteAll() {
    return isolated([this, self = shared_from_this()]() -> Async<void> {
        assertOnStrand();
        std::vector<std::string> ids;
        for (const auto& message : mergedMessages(std::nullopt, std::nullopt, false))
            ids.push_back(message.id);
        co_await deleteIds(std::move(ids));
    });
}

Async<void> AgentInbox::syncDeletedState() {
    return isolated([this, self = shared_from_this()]() -> Async<void> { co_await sync(Field::deleted); });
}

Async<void> AgentInbox::retryPendingChanges() {
    return isolated([this, self = shared_from_this()]() -> Async<void> { co_await retryNow(); });
}

Async<void> AgentInbox::retryNow() {
    assertOnStrand();
    const std::uint64_t generation = generation_;
    if (readDirty_) {
        try {
            co_await sync(Field::read);
        } catch (...) {
            // The read marks stay dirty and are sent again at the next retry.
        }
        if (generation != generation_)
            co_return;
        try {
            co_await platform::throwIfCancelled();
        } catch (...) {
            co_return;
        }
    } else {
        try {
            co_await platform::throwIfCancelled();
        } catch (...) {
            co_return;
        }
    }
    if (deletedDirty_) {
        try {
            co_await sync(Field::deleted);
        } catch (...) {
            // The deletions stay dirty and are sent again at the next retry.
        }
    }
}

// The compare-and-set write of one document

Async<void> AgentInbox::sync(Field field) {
    assertOnStrand();
    const bool isRead = field == Field::read;
    const std::string key(isRead ? AgentInboxReadState::key : AgentInboxDeletedState::key);
    const std::uint64_t generation = generation_;
    int attempts = 0;
    for (;;) {
        co_await platform::throwIfCancelled();
        checkCurrent(generation);
        if (!(isRead ? readDirty_ : deletedDirty_))
            co_return;

        const Transport transport = transport_;
        const std::optional<KeyValueEntry> entry = co_await transport->get(key);
        co_await platform::throwIfCancelled();
        checkCurrent(generation);

        platform::Bytes sealingKey = contentPublicKey_;
        if (entry) {
            bool alternate = false;
            if (isRead) {
                std::optional<AgentInboxReadState> stored;
                try {
                    stored = AgentInboxCodec::decodeReadState(entry->value, contentSecretKey_);
                } catch (const std::exception&) {
                    if (alternateInboxKey_ && alternatePublicKey_) {
                        try {
                            stored = AgentInboxCodec::decodeReadState(entry->value, *alternateInboxKey_);
                            alternate = true;
                        } catch (const std::exception&) {
                            // Neither key opens the document: reported as unreadable below.
                        }
                    }
                }
                if (!stored)
                    throw AgentInboxError(AgentInboxError::Code::unreadableState);
                read_ = read_.merged(*stored);
            } else {
                std::optional<AgentInboxDeletedState> stored;
                try {
                    stored = AgentInboxCodec::decodeDeletedState(entry->value, contentSecretKey_);
                } catch (const std::exception&) {
                    if (alternateInboxKey_ && alternatePublicKey_) {
                        try {
                            stored = AgentInboxCodec::decodeDeletedState(entry->value, *alternateInboxKey_);
                            alternate = true;
                        } catch (const std::exception&) {
                            // Neither key opens the document: reported as unreadable below.
                        }
                    }
                }
                if (!stored)
                    throw AgentInboxError(AgentInboxError::Code::unreadableState);
                deleted_ = deleted_.merged(*stored);
                pruneRetiredDeletes();
            }
            if (alternate)
                sealingKey = *alternatePublicKey_;
        }

        const AgentInboxReadState readSnapshot = read_;
        const AgentInboxDeletedState deletedSnapshot = deleted_;
        const std::string documentJSON = isRead ? AgentInboxCodec::readStateJSON(readSnapshot)
                                                : AgentInboxCodec::deletedStateJSON(deletedSnapshot);
        const std::string sealed = AgentInboxCodec::seal(bytesOf(documentJSON), sealingKey);
        const std::int64_t expected = entry ? entry->version : -1;
        const KeyValuePutResult put = co_await transport->put(key, sealed, expected);
        checkCurrent(generation);

        if (put.isWritten()) {
            if (isRead && read_ == readSnapshot) {
                readDirty_ = false;
            } else if (!isRead && deleted_ == deletedSnapshot) {
                deletedDirty_ = false;
                retiredDeletes_.clear();
            }
            savePending();
            if (!(isRead ? readDirty_ : deletedDirty_))
                co_return;
        }
        if (++attempts >= maxWriteAttempts)
            throw AgentInboxError(isRead ? AgentInboxError::Code::readStateConflict
                                         : AgentInboxError::Code::deletedStateConflict);
    }
}

// The pending-changes file

void AgentInbox::loadPending(bool merge) {
    std::optional<std::string> text;
    try {
        text = platform::Files::read(*pendingURL_);
    } catch (const std::exception&) {
        // It is there but cannot be read now: keep it, and take it in once it reads.
        pendingUnread_ = true;
        return;
    }
    pendingUnread_ = false;
    if (!text)
        return;
    std::optional<AgentInboxReadState> read;
    std::optional<AgentInboxDeletedState> deleted;
    try {
        const platform::Bytes opened = AgentInboxCodec::open(*text, contentSecretKey_);
        const platform::Json document = platform::json::parse(platform::textOf(opened));
        platform::json::requireObject(document, "pending changes");
        if (document.contains("read"))
            read = AgentInboxReadState::decode(document["read"]);
        if (document.contains("deleted"))
            deleted = AgentInboxDeletedState::decode(document["deleted"]);
    } catch (const std::exception&) {
        // Another account's file or damaged content: left alone until the next save replaces it.
        return;
    }
    if (read) {
        read_ = merge ? read_.merged(*read) : std::move(*read);
        readDirty_ = true;
    }
    if (deleted) {
        deleted_ = merge ? deleted_.merged(*deleted) : std::move(*deleted);
        deletedDirty_ = true;
    }
}

void AgentInbox::savePending() {
    if (!pendingURL_)
        return;
    if (pendingUnread_) {
        loadPending(true);
        if (pendingUnread_)
            return;
    }
    if (!readDirty_ && !deletedDirty_) {
        try {
            platform::Files::remove(*pendingURL_);
            pendingFailures().succeeded(removingPending);
        } catch (const std::exception&) {
            // The file left behind holds marks already sent; loading them again at the next start only
            // merges what the relay already has.
            pendingFailures().failedWithCurrent(removingPending);
        }
        return;
    }
    try {
        platform::Files::createDirectories(pendingURL_->parent_path(), 0700);
    } catch (const std::exception&) {
        pendingFailures().failedWithCurrent(savingPending);
        return;
    }
    try {
        platform::Json pending = platform::Json::object();
        if (readDirty_)
            pending["read"] = read_.encode();
        if (deletedDirty_)
            pending["deleted"] = deleted_.encode();
        const std::string text = platform::json::writeCompact(pending, platform::SlashEscaping::escaped);
        const std::string sealed = AgentInboxCodec::seal(bytesOf(text), contentPublicKey_);
        platform::Files::writeAtomically(*pendingURL_, sealed,
                                         {.fileMode = 0600, .createParents = true, .directoryMode = 0700});
        pendingFailures().succeeded(savingPending);
    } catch (const std::exception&) {
        // The marks stay dirty in memory and go up at the next retry; only a restart before then loses them.
        pendingFailures().failedWithCurrent(savingPending);
    }
}

} // namespace zentrova::kit
