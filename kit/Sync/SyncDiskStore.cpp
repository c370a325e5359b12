/*
 * Reads and writes the sealed outbox and list cache and the plain session records, and measures,
 * clears or wipes them. A public operation takes the instance's mutex through Serial, then the
 * process-wide lock of the sealed file it works on, and leaves the work to a helper whose name
 * ends in Locked. Reading a sealed file records the digest of its bytes, and a save goes ahead
 * only while the disk still matches that digest, so an existing file must be loaded before it can
 * be replaced. A file that cannot be read or decoded sets an unavailable flag that blocks saves
 * until a good load, a clear or a wipe.
 */
#include "kit/Sync/SyncDiskStore.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/AESGCMEnvelopeKey.hpp"
#include "kit/Crypto/PrivateFile.hpp"
#include "kit/Sync/SessionKeysMigration.hpp"
#include "kit/Sync/SessionKeysStore.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/RepeatedFailureLog.hpp"
#include "platform/crypto/Digest.hpp"
#include "platform/crypto/Hkdf.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

namespace zentrova::kit {

namespace fs = std::filesystem;
using platform::Json;

namespace {

constexpr const char* outboxFileName = "Outbox.json";
constexpr const char* listFileName = "ListCache.json";
constexpr const char* recordsFileName = "SessionRecords.json";
// Success and failure are reported under this same text, so that a save that works again ends the
// failure logged for it.
constexpr std::string_view savingRecords = "saving the session records";

/// The store's saves follow every change of the sync engine; a disk or keys store that refuses them
/// is logged once, until the save works again.
platform::RepeatedFailureLog& failures() {
    static platform::RepeatedFailureLog log(platform::Logger(platform::logSubsystem, "sync-store"));
    return log;
}

// The result only points into the text, which must outlive it; the same holds for textOf below.
platform::ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view textOf(const platform::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::int64_t systemMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The bytes of a file: nothing when it does not exist; `failed` when it exists but cannot be read.
struct DiskRead {
    std::optional<std::string> bytes;
    bool failed = false;
};

// Turns the reader's exception into a flag, so callers can tell an absent file, which may be
// created, from an unreadable one, which must be left alone.
DiskRead readDisk(const fs::path& path) {
    try {
        return {platform::Files::read(path), false};
    } catch (const std::exception&) {
        return {std::nullopt, true};
    }
}

bool stillExists(const fs::path& path) {
    std::error_code error;
    // The status of the link itself is asked for, so a symbolic link whose target is gone still
    // counts as existing.
    return fs::exists(fs::symlink_status(path, error));
}

} // namespace

// The reentry check runs while the argument of lock_ is evaluated, before the mutex is taken;
// afterwards it would come too late, as the thread would already be blocked on itself. The thread
// id is stored only once the mutex is held.
SyncDiskStore::Serial::Serial(SyncDiskStore& store)
    : store_(store)
    , lock_(unlessReentered(store)) {
    store_.runningOn_.store(std::this_thread::get_id());
}

std::mutex& SyncDiskStore::Serial::unlessReentered(SyncDiskStore& store) {
#ifndef NDEBUG
    if (store.runningOn_.load() == std::this_thread::get_id()) {
        std::fputs("SyncDiskStore: an operation started inside another of the same store\n", stderr);
        std::abort();
    }
#endif
    return store.queue_;
}

// The body runs before lock_ is destroyed, so the id is cleared while the mutex is still held and
// cannot erase the id of the next operation's thread.
SyncDiskStore::Serial::~Serial() {
    store_.runningOn_.store(std::thread::id());
}

std::mutex& SyncDiskStore::outboxLock() {
    static std::mutex lock;
    return lock;
}

std::mutex& SyncDiskStore::listLock() {
    static std::mutex lock;
    return lock;
}

// Slashes are trimmed at both ends so that spellings of one server address give one key:
// "//host/api/" and "host/api" both become "host/api". A change to this trimming, to the labels or
// to the argument order makes files sealed earlier undecryptable.
platform::Bytes SyncDiskStore::scopeKey(const Credentials& credentials, std::string_view label) {
    std::string url = credentials.serverURL.string();
    const auto first = url.find_first_not_of('/');
    url = first == std::string::npos ? std::string() : url.substr(first);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return platform::Hkdf::sha256(bytesOf(credentials.secret), bytesOf(label), bytesOf(url),
                                  AESGCMEnvelope::keySize);
}

SyncDiskStore::SyncDiskStore(std::optional<fs::path> directory,
                             std::shared_ptr<SessionKeysStore> sessionKeysStore,
                             const std::optional<Credentials>& credentials, Clock now)
    : root_(directory ? std::move(*directory)
                      : domain::FileLocationGuard::applicationSupportForDefaults() / "Zentrova" / "Sync")
    , sessionKeysStore_(std::move(sessionKeysStore))
    , now_(now ? std::move(now) : Clock(systemMilliseconds)) {
    // The two keys are set together or not at all: if deriving the second throws, the first is
    // dropped too. Without them, outbox and list saves are refused and the list cache loads as
    // empty.
    if (credentials) {
        try {
            outboxKey_ = std::make_unique<AESGCMEnvelopeKey>(scopeKey(*credentials, outboxKeyLabel));
            listKey_ = std::make_unique<AESGCMEnvelopeKey>(scopeKey(*credentials, listKeyLabel));
        } catch (const std::exception&) {
            outboxKey_.reset();
            listKey_.reset();
        }
    }
    try {
        platform::Files::createDirectories(root_, PrivateFile::directoryMode);
    } catch (const std::exception&) {
        // Each save makes the folder again (the private file writer creates its parents) or fails
        // on its own; loads find nothing.
    }
    // A process killed inside a write leaves its temporary (a sealed outbox among them) that no size
    // counts and no wipe of a single file reaches.
    platform::Files::removeStaleTemporaries(root_);
    // Backup exclusion has no meaning here: nothing is marked.
    if (sessionKeysStore_)
        SessionKeysMigration::migrate(file("SessionKeys.json"), *sessionKeysStore_);
}

// Defined here because the header only forward-declares AESGCMEnvelopeKey, and destroying the
// unique_ptr members needs the complete type.
SyncDiskStore::~SyncDiskStore() = default;

std::optional<SyncDiskStore::Digest> SyncDiskStore::digestOf(std::string_view bytes) {
    return platform::Digest::sha256(bytes);
}

// Compares the disk with what this instance last saw. No file passes only if none was known; a
// file passes only if its digest is known and equal. A file that appeared, vanished or changed
// therefore fails, while a read error is reported apart because it proves no change.
SyncDiskStore::DigestCheck SyncDiskStore::checkDigest(const fs::path& path,
                                                      const std::optional<Digest>& known) {
    const DiskRead read = readDisk(path);
    if (read.failed)
        return DigestCheck::unreadable;
    if (!read.bytes)
        return known ? DigestCheck::fails : DigestCheck::passes;
    return known && *known == platform::Digest::sha256(*read.bytes) ? DigestCheck::passes
                                                                    : DigestCheck::fails;
}

// Returns the full file content, header included, so the caller can record its digest without
// reading the file back. On nothing, the caller must keep its old digest.
std::optional<std::string> SyncDiskStore::writeSealed(const fs::path& path, std::string_view header,
                                                      AESGCMEnvelopeKey& key, const std::string& json) {
    try {
        const platform::Bytes sealed = key.encrypt(bytesOf(json));
        std::string bytes(header);
        bytes.append(textOf(sealed));
        PrivateFile::write(std::string_view(bytes), path, true);
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool SyncDiskStore::writePlain(const fs::path& path, const std::string& json) {
    try {
        PrivateFile::write(std::string_view(json), path, true);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void SyncDiskStore::moveAside(const fs::path& path) const {
    // With a clock value of 1700000000000, "SessionRecords.json" becomes
    // "SessionRecords.corrupt-1700000000000.json" in the same folder. A failed rename is ignored
    // and the file stays in place.
    const std::string name = path.stem().string() + ".corrupt-" + std::to_string(now_()) + ".json";
    std::error_code ignored;
    fs::rename(path, path.parent_path() / name, ignored);
}

// Sizes are a best effort: a missing or unreadable path counts as 0, and directory entries that
// cannot be measured are left out of the total.
std::int64_t SyncDiskStore::sizeOf(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::exists(status))
        return 0;
    if (fs::is_directory(status)) {
        std::int64_t total = 0;
        fs::recursive_directory_iterator it(path, error), end;
        if (error)
            return 0;
        for (; it != end; it.increment(error)) {
            if (error)
                break;
            std::error_code entryError;
            if (it->is_regular_file(entryError) && !entryError) {
                const auto size = it->file_size(entryError);
                if (!entryError)
                    total += static_cast<std::int64_t>(size);
            }
        }
        return total;
    }
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// MARK: Outbox

std::optional<SyncDiskStore::Outbox> SyncDiskStore::readOutboxLocked() {
    const DiskRead read = readDisk(file(outboxFileName));
    if (read.failed) {
        // The digest is left as it was, since nothing new was seen; the flag alone blocks saves.
        outboxReadUnavailable_ = true;
        return std::nullopt;
    }
    // From here the file's content may differ from this instance's last write, so the shortcut for
    // saving an unchanged text must not apply.
    outboxWrittenText_.reset();
    if (!read.bytes) {
        outboxReadUnavailable_ = false;
        // No known digest together with no file is the state in which checkDigest lets the first
        // save create the file.
        outboxDigest_.reset();
        return Outbox{};
    }
    const std::string& bytes = *read.bytes;
    const bool sealed = bytes.starts_with(outboxHeader);
    std::string plain;
    if (sealed) {
        // A sealed file without a key may still hold unsent messages, so it is marked unavailable
        // instead of being taken for an empty outbox.
        if (!outboxKey_) {
            outboxReadUnavailable_ = true;
            return std::nullopt;
        }
        try {
            plain = std::string(
                textOf(outboxKey_->decrypt(bytesOf(std::string_view(bytes).substr(outboxHeader.size())))));
        } catch (const std::exception&) {
            outboxReadUnavailable_ = true;
            return std::nullopt;
        }
    }
    Outbox outbox;
    try {
        outbox = PersistedOutboxDocument::decode(platform::json::parse(sealed ? plain : bytes));
    } catch (const std::exception&) {
        outboxReadUnavailable_ = true;
        return std::nullopt;
    }
    outboxReadUnavailable_ = false;
    outboxDigest_ = digestOf(bytes);
    // A plain file is sealed as soon as it has been decoded. The flag and the digest must be set
    // first, because the save checks both. If the save fails, the decoded messages are still
    // returned and the plain file's digest stays valid for a later try.
    if (!sealed && outboxKey_)
        saveOutboxLocked(outbox);
    return outbox;
}

// The caller must hold the outbox lock, so that no other instance in the process can change the
// file between the digest check and the write.
bool SyncDiskStore::saveOutboxLocked(const Outbox& outbox) {
    if (outboxReadUnavailable_ || !outboxKey_)
        return false;
    const fs::path path = file(outboxFileName);
    switch (checkDigest(path, outboxDigest_)) {
    // A read error refuses this save only, and the next one may succeed. A digest mismatch sets
    // the flag, so later saves are refused too until a load succeeds.
    case DigestCheck::unreadable:
        return false;
    case DigestCheck::fails:
        outboxReadUnavailable_ = true;
        return false;
    case DigestCheck::passes:
        break;
    }
    if (!outbox.empty()) {
        std::string json;
        try {
            json = PersistedOutboxDocument::text(outbox);
        } catch (const std::exception&) {
            return false;
        }
        // The file is still the one this instance wrote: the same text is not sealed and written again.
        if (outboxWrittenText_ && *outboxWrittenText_ == json)
            return true;
        const auto written = writeSealed(path, outboxHeader, *outboxKey_, json);
        if (!written)
            return false;
        // Digest and text are updated only after a successful write; a failed one leaves both
        // describing the earlier file.
        outboxDigest_ = digestOf(*written);
        outboxWrittenText_ = std::move(json);
        return true;
    }
    // An empty outbox is stored as no file at all. The remembered text goes first, so that a later
    // save of the same messages is really written.
    outboxWrittenText_.reset();
    if (!stillExists(path)) {
        outboxDigest_.reset();
        return true;
    }
    std::error_code error;
    fs::remove(path, error);
    // The digest is kept when removal fails, as it still describes the file on disk and lets the
    // next save try again.
    if (error)
        return false;
    outboxDigest_.reset();
    return true;
}

SyncDiskStore::Outbox SyncDiskStore::loadOutbox() {
    Serial serial(*this);
    std::lock_guard lock(outboxLock());
    return readOutboxLocked().value_or(Outbox{});
}

bool SyncDiskStore::saveOutbox(const Outbox& outbox) {
    Serial serial(*this);
    std::lock_guard lock(outboxLock());
    return saveOutboxLocked(outbox);
}

bool SyncDiskStore::outboxUnavailable() {
    Serial serial(*this);
    // Reports the flag left by earlier operations without touching the disk, so a change made
    // elsewhere shows only after a load, save or session deletion has met it.
    return outboxReadUnavailable_;
}

// MARK: List cache

std::optional<PersistedListCache> SyncDiskStore::readListLocked() {
    if (!listKey_)
        return std::nullopt;
    const DiskRead read = readDisk(file(listFileName));
    if (read.failed) {
        listReadUnavailable_ = true;
        return std::nullopt;
    }
    if (!read.bytes) {
        listReadUnavailable_ = false;
        listDigest_.reset();
        return std::nullopt;
    }
    const std::string& bytes = *read.bytes;
    // Recorded before decoding, so that a valid plain copy passes the digest check of the next
    // save. If decoding fails, the flag set below blocks saves despite the matching digest.
    listDigest_ = digestOf(bytes);
    try {
        if (bytes.starts_with(listHeader)) {
            const auto plain = listKey_->decrypt(bytesOf(std::string_view(bytes).substr(listHeader.size())));
            auto cache = PersistedListCache::decode(platform::json::parse(textOf(plain)));
            listReadUnavailable_ = false;
            return cache;
        }
        // A plain legacy copy is only checked; the next save replaces it with a sealed one.
        PersistedListCache::decode(platform::json::parse(bytes));
        listReadUnavailable_ = false;
        return std::nullopt;
    } catch (const std::exception&) {
        listReadUnavailable_ = true;
        return std::nullopt;
    }
}

// Unlike the outbox, a digest mismatch sets no flag here: the save is dropped, and the next load
// records the new digest.
void SyncDiskStore::writeListLocked(const PersistedListCache& cache) {
    if (!listKey_ || listReadUnavailable_)
        return;
    const fs::path path = file(listFileName);
    if (checkDigest(path, listDigest_) != DigestCheck::passes)
        return;
    std::string json;
    try {
        json = platform::json::writeCompact(cache.encode());
    } catch (const std::exception&) {
        return;
    }
    if (const auto written = writeSealed(path, listHeader, *listKey_, json))
        listDigest_ = digestOf(*written);
}

PersistedListCache SyncDiskStore::loadListCache() {
    Serial serial(*this);
    std::lock_guard lock(listLock());
    return readListLocked().value_or(PersistedListCache{});
}

void SyncDiskStore::saveListCache(const PersistedListCache& cache) {
    Serial serial(*this);
    std::lock_guard lock(listLock());
    writeListLocked(cache);
}

void SyncDiskStore::removeFromListCache(const std::set<std::string>& sessionIDs) {
    if (sessionIDs.empty())
        return;
    Serial serial(*this);
    std::lock_guard lock(listLock());
    // The cache is read again under the same lock as the write, so the removal applies to the
    // file's present content and the digest is fresh. A plain legacy copy yields nothing and stays
    // untouched.
    auto cache = readListLocked();
    if (!cache)
        return;
    const auto before = cache->sessions.size();
    std::erase_if(cache->sessions, [&](const SessionSummary& s) { return sessionIDs.count(s.id) > 0; });
    if (cache->sessions.size() != before)
        writeListLocked(*cache);
}

std::optional<PersistedSessionRecords> SyncDiskStore::loadSessionRecords() {
    Serial serial(*this);
    const fs::path path = file(recordsFileName);
    const DiskRead read = readDisk(path);
    // Missing and unreadable files end alike here; only content that was read but does not decode
    // is moved aside.
    if (!read.bytes)
        return std::nullopt;
    try {
        return PersistedSessionRecords::decode(platform::json::parse(*read.bytes));
    } catch (const std::exception&) {
        moveAside(path);
        return std::nullopt;
    }
}

void SyncDiskStore::saveSessionRecords(const PersistedSessionRecords& records) {
    Serial serial(*this);
    bool written = false;
    try {
        written = writePlain(file(recordsFileName), platform::json::writeCompact(records.encode()));
    } catch (const std::exception&) {
        // Records that do not encode are not written: the file keeps the last ones.
    }
    if (written)
        failures().succeeded(savingRecords);
    else
        failures().failed(savingRecords, "write failed");
}

// MARK: Sizes, clearing and wiping

std::int64_t SyncDiskStore::cacheUsage() {
    Serial serial(*this);
    return sizeOf(file(listFileName)) + sizeOf(file(recordsFileName));
}

std::int64_t SyncDiskStore::clearCache() {
    Serial serial(*this);
    // Measured before the removal, since the size is the return value.
    const std::int64_t listSize = sizeOf(file(listFileName));
    {
        std::lock_guard lock(listLock());
        std::error_code ignored;
        fs::remove(file(listFileName), ignored);
        listDigest_.reset();
        // If the file could not be removed, saves stay blocked until a load succeeds; otherwise
        // the next save starts a new file.
        listReadUnavailable_ = stillExists(file(listFileName));
    }
    std::error_code ignored;
    fs::remove(file(recordsFileName), ignored);
    return listSize;
}

void SyncDiskStore::wipeAll() {
    Serial serial(*this);
    // Key changes waiting for a retry are dropped first, or a later key update would process them
    // again after the wipe.
    pendingKeyWrites_.clear();
    if (sessionKeysStore_) {
        try {
            sessionKeysStore_->deleteSessionKeys();
            failures().succeeded("wiping the session keys store");
        } catch (const std::exception&) {
            // The wipe of the files goes on; the keys store keeps the session keys it could not drop.
            failures().failedWithCurrent("wiping the session keys store");
        }
    }
    // Both file locks are held while the folder is removed, so no other instance in the process
    // can save a sealed file halfway through. The outbox lock comes first, in the fixed order that
    // avoids a deadlock.
    std::lock_guard outbox(outboxLock());
    {
        std::lock_guard list(listLock());
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        try {
            platform::Files::createDirectories(root_, PrivateFile::directoryMode);
        } catch (const std::exception&) {
            // The next save makes the folder again or fails on its own.
        }
        listDigest_.reset();
        listReadUnavailable_ = stillExists(file(listFileName));
    }
    outboxDigest_.reset();
    outboxWrittenText_.reset();
    // A file that survived the removal blocks outbox saves until it is loaded; with none left, the
    // cleared digest lets the next save create one.
    outboxReadUnavailable_ = stillExists(file(outboxFileName));
}

std::set<std::string> SyncDiskStore::pendingKeyWrites() {
    Serial serial(*this);
    return pendingKeyWrites_;
}

} // namespace zentrova::kit
