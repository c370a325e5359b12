/*
 * Holds the keys of one session and uses them to open and seal its metadata, messages, agent state
 * and blobs. The constructors settle on an encryptor and, where there is one, a data key; records
 * then go from base64 through that encryptor to JSON or raw bytes, and the sealing methods take
 * the same path backwards. Blobs have keys of their own, derived on first use and shared by copies
 * of the object. Failures to open a record mostly surface as SessionCryptoError codes, while
 * errors from opening a blob pass through as they are.
 */
#include "kit/SessionCrypto.hpp"

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Crypto/DerivedSessionKey.hpp"
#include "kit/Crypto/KeyDerivation.hpp"
#include "kit/Crypto/KeyLabels.hpp"
#include "kit/Crypto/LegacySessionEncryptor.hpp"
#include "kit/Crypto/SecretBox.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"

#include <array>
#include <exception>
#include <mutex>
#include <set>

namespace zentrova::kit {

using platform::Bytes;
using platform::ByteView;
using platform::Json;
using Code = SessionCryptoError::Code;

namespace {

/// The one path component below the blob usage label that session blob keys are derived with; shared
/// with the companion apps and the daemon.
constexpr std::string_view sessionBlobPath = "session";
// A different path would derive different keys, and blobs sealed under the old ones would no
// longer open. This catches only an edit that changes the length.
static_assert(sessionBlobPath.size() == 7);

const char* describe(Code code) {
    switch (code) {
    case Code::missingDataEncryptionKey:
        return "the record carries no data key";
    case Code::invalidDataEncryptionKey:
        return "the record's data key is unusable";
    case Code::unsupportedVersion:
        return "the record's data key has an unsupported form";
    case Code::tombstoned:
        return "the session's key was destroyed";
    case Code::unsupportedEnvelope:
        return "unsupported envelope";
    case Code::decryptionFailed:
        return "decryption failed";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new code has no text.
    return "session crypto error";
}

// Being noreturn, it can end a function or a catch block that would otherwise have to return a
// value.
[[noreturn]] void fail(Code code) {
    throw SessionCryptoError(code);
}

// Uses the same label and path as standardBlobKey and differs only in the derivation. Its result
// seals new blobs; the standard one is kept for reading.
Bytes upstreamBlobKey(ByteView dataKey) {
    return KeyDerivation::deriveUpstreamKey(dataKey, KeyLabels::blobUsage, {sessionBlobPath});
}

Bytes standardBlobKey(ByteView dataKey) {
    return KeyDerivation::deriveKey(dataKey, KeyLabels::blobUsage, {sessionBlobPath});
}

// Gives the six-bit value of a character in the standard alphabet: "a" is 26, "0" is 52.
// Everything else gives -1, including "=", "-" and "_".
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

/// The two blob keys, given ready or derived from the data key the first time either is read.
struct SessionCrypto::BlobKeys {
    // Decides what happens when derivation fails: relayRecord reports the error to the reader,
    // encryptor falls back to the data key itself, and ready has nothing to derive.
    enum class Source { ready, relayRecord, encryptor };

    static std::shared_ptr<const BlobKeys> ready(Bytes key, std::optional<Bytes> previous) {
        auto keys = std::make_shared<BlobKeys>();
        keys->source = Source::ready;
        keys->key = std::move(key);
        keys->previous = std::move(previous);
        return keys;
    }
    static std::shared_ptr<const BlobKeys> derived(Bytes dataKey, Source source) {
        auto keys = std::make_shared<BlobKeys>();
        keys->source = source;
        keys->dataKey = std::move(dataKey);
        return keys;
    }

    // Runs at most once however many threads ask, and the keys are not written again afterwards,
    // so the references handed out by the readers can be used without a lock.
    void derive() const {
        std::call_once(once, [this] {
            switch (source) {
            case Source::ready:
                return;
            case Source::relayRecord:
                // A key that cannot be derived is the reader's error, each time it is asked for.
                try {
                    // Both keys succeed or neither is handed out: if the second derivation throws,
                    // the stored failure keeps the first from being read as well.
                    key = upstreamBlobKey(dataKey);
                    previous = standardBlobKey(dataKey);
                } catch (...) {
                    // Stored and not thrown from inside call_once, which would leave the flag
                    // unset and run the derivation again on the next read.
                    failure = std::current_exception();
                }
                return;
            case Source::encryptor:
                try {
                    key = upstreamBlobKey(dataKey);
                } catch (const std::exception&) {
                    // With this source a failed derivation is no error; the data key then serves
                    // as the blob key.
                    key = dataKey;
                }
                try {
                    previous = standardBlobKey(dataKey);
                } catch (const std::exception&) {
                    // Without a second key, decryptBlob makes only one attempt.
                    previous.reset();
                }
                return;
            }
        });
        // Outside the once block, so later readers get the same error as the first.
        if (failure)
            std::rethrow_exception(failure);
    }

    Source source = Source::ready;
    Bytes dataKey;
    // Mutable because the object is shared as const while its first reader still has to fill it
    // in. A once_flag cannot be copied, which is one reason copies of the session share this
    // object by pointer.
    mutable std::once_flag once;
    mutable Bytes key;
    mutable std::optional<Bytes> previous;
    mutable std::exception_ptr failure;
};

// Without blob keys, as with an encryptor that has no data key, the result is an empty key. It is
// a static object, so the returned reference stays valid.
const Bytes& SessionCrypto::blobKey() const {
    static const Bytes none;
    if (!blobKeys_)
        return none;
    blobKeys_->derive();
    return blobKeys_->key;
}

const std::optional<Bytes>& SessionCrypto::previousBlobKey() const {
    static const std::optional<Bytes> none;
    if (!blobKeys_)
        return none;
    blobKeys_->derive();
    return blobKeys_->previous;
}

SessionCryptoError::SessionCryptoError(Code c)
    : Error(describe(c))
    , code(c) {}

// Strict decoder: the length must be a multiple of 4, and blanks or line breaks are rejected
// instead of skipped. Empty text is valid and gives empty bytes.
std::optional<Bytes> SessionCrypto::decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    // The alphabet's values by byte; 64 for "=", 255 for everything else.
    static const auto values = [] {
        std::array<std::uint8_t, 256> table{};
        table.fill(255);
        for (int c = 0; c < 256; ++c)
            if (const int v = base64Value(static_cast<char>(c)); v >= 0)
                table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(v);
        table[static_cast<unsigned char>('=')] = 64;
        return table;
    }();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t groups = text.size() / 4;
    // Sized for the case without padding and shrunk at the end to the bytes really written.
    Bytes out(groups * 3);
    std::size_t written = 0;
    for (std::size_t g = 0; g < groups; ++g, in += 4) {
        const std::uint32_t a = values[in[0]], b = values[in[1]], c = values[in[2]], d = values[in[3]];
        // Proper values fit in six bits, while 64 and 255 both have bit 6 set, so one comparison
        // of the combined value clears all four characters. "TWFu" has the values 19, 22, 5 and 46
        // and gives the bytes 77, 97 and 110.
        if ((a | b | c | d) < 64) {
            const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
            out[written++] = static_cast<std::uint8_t>(group >> 16);
            out[written++] = static_cast<std::uint8_t>(group >> 8);
            out[written++] = static_cast<std::uint8_t>(group);
            continue;
        }
        // Padding only in the last group, only in its last two places, and nothing after it.
        if (g + 1 != groups || a >= 64 || b >= 64 || c == 255 || d == 255 || (c == 64 && d != 64))
            return std::nullopt;
        // The mask turns the 64 of a "=" into 0 so that it cannot spill into the bits of b. "TQ=="
        // yields the single byte 77; "TWE=" yields the two bytes 77 and 97.
        const std::uint32_t group = (a << 18) | (b << 12) | ((c & 63) << 6);
        out[written++] = static_cast<std::uint8_t>(group >> 16);
        if (c != 64)
            out[written++] = static_cast<std::uint8_t>(group >> 8);
    }
    out.resize(written);
    return out;
}

// Picks the key by the form of the record: no data key means the account's master secret, and
// otherwise the first decoded byte tells a derived marker, a tombstone and a wrapped key apart. If
// it throws, no object exists, so a constructed one always has an encryptor.
SessionCrypto::SessionCrypto(const AccountKeys& accountKeys, const Session& session,
                             bool derivesSessionKeys) {
    if (!session.dataEncryptionKey) {
        // This branch leaves dataEncryptionKey_ unset, which later makes readingMacHistory return
        // a plain copy.
        encryptor_ = std::make_shared<LegacySessionEncryptor>(accountKeys.masterSecret());
        blobKeys_ = BlobKeys::ready(accountKeys.upstreamLegacyBlobKey(), accountKeys.legacyBlobKey());
        return;
    }
    auto stored = decodeBase64(*session.dataEncryptionKey);
    if (!stored)
        fail(Code::invalidDataEncryptionKey);
    Bytes dataKey;
    // An empty value is handled as if its version byte were 0x00, which avoids reading the front
    // of an empty buffer.
    std::uint8_t first = stored->empty() ? 0x00 : stored->front();
    if (first == DerivedSessionKey::markerVersion) {
        // The length is tested before the permission to derive keys, so a marker of the wrong size
        // is reported as invalid even where derivation is turned off.
        if (stored->size() != DerivedSessionKey::markerLength)
            fail(Code::invalidDataEncryptionKey);
        if (!derivesSessionKeys)
            fail(Code::unsupportedVersion);
        std::optional<SessionKeyMarker> marker;
        try {
            marker = DerivedSessionKey::parseMarker(*stored);
        } catch (const DerivedKeyError& error) {
            // A destroyed key keeps its own code, so that callers can tell it from damaged data.
            fail(error.code == DerivedKeyError::Code::tombstoned ? Code::tombstoned
                                                                 : Code::invalidDataEncryptionKey);
        }
        // Catches a marker that parses without error and still says that the key was destroyed.
        if (marker->isTombstone())
            fail(Code::tombstoned);
        try {
            // The key is computed again from the master secret and the marker's kver and kid, so
            // the same account and marker lead to the same key.
            auto root = DerivedSessionKey::sessionRoot(accountKeys.masterSecret(), marker->kver());
            dataKey = DerivedSessionKey::sessionKey(root, marker->kid());
        } catch (const std::exception&) {
            fail(Code::invalidDataEncryptionKey);
        }
    } else if (first == DerivedSessionKey::tombstoneVersion) {
        // A tombstone is exactly one byte long; anything after it makes the record malformed.
        fail(stored->size() == 1 ? Code::tombstoned : Code::invalidDataEncryptionKey);
    } else if (first != AccountKeys::wrapVersion) {
        fail(Code::unsupportedVersion);
    } else {
        try {
            dataKey = accountKeys.unwrapDataEncryptionKey(*stored);
        } catch (const AESGCMEnvelopeError& error) {
            // Only an unknown envelope version is reported as unsupported. Every other failure to
            // unwrap counts as an invalid key.
            fail(error.code == AESGCMEnvelopeError::Code::unsupportedVersion
                     ? Code::unsupportedVersion
                     : Code::invalidDataEncryptionKey);
        } catch (const std::exception&) {
            fail(Code::invalidDataEncryptionKey);
        }
        if (dataKey.size() != 32)
            fail(Code::invalidDataEncryptionKey);
    }
    // The encryptor and the blob keys take their copies first; the move into the member has to
    // stay last because it empties the local key.
    encryptor_ = std::make_shared<DataKeySessionEncryptor>(dataKey);
    blobKeys_ = BlobKeys::derived(dataKey, BlobKeys::Source::relayRecord);
    dataEncryptionKey_ = std::move(dataKey);
}

// Works with any encryptor, but only a DataKeySessionEncryptor exposes a key. With another kind
// the data key and blob keys stay unset, and records can still be opened and sealed.
SessionCrypto::SessionCrypto(std::shared_ptr<const SessionEncryptor> encryptor)
    : encryptor_(std::move(encryptor)) {
    auto* dataKeyEncryptor = dynamic_cast<const DataKeySessionEncryptor*>(encryptor_.get());
    if (dataKeyEncryptor == nullptr)
        return;
    dataEncryptionKey_ = dataKeyEncryptor->key;
    blobKeys_ = BlobKeys::derived(dataKeyEncryptor->key, BlobKeys::Source::encryptor);
}

// Returns a copy that may also read messages through a historical mirror, and leaves this object
// unchanged. A condition that is not met gives a plain copy, not an error; only an exception from
// makeReader itself leaves the method.
SessionCrypto SessionCrypto::readingMacHistory(const std::optional<Session>& session,
                                               const AccountKeys& accountKeys,
                                               const HistoricalMirrorReaderFactory& makeReader) const {
    SessionCrypto copy = *this;
    // Drops a reader left from an earlier call, which may belong to another session record.
    copy.historicalMirror_.reset();
    if (!session || !dataEncryptionKey_ || !makeReader)
        return copy;
    auto wrapped = session->dataEncryptionKey ? decodeBase64(*session->dataEncryptionKey) : std::nullopt;
    // Only the wrapped form qualifies. Derived markers are ruled out here by their version byte.
    if (!wrapped || wrapped->empty() || wrapped->front() != AccountKeys::wrapVersion ||
        wrapped->size() != 105)
        return copy;
    std::optional<SessionMetadata> metadata;
    try {
        // Doubles as a check of the record, since its metadata has to open with this object's own
        // encryptor.
        metadata = decryptMetadata(session->metadata);
    } catch (const std::exception&) {
        return copy;
    }
    if (!metadata || !metadata->zentrovaMirror)
        return copy;
    try {
        // The account must unwrap the very key held here; otherwise record and object do not
        // belong together and no reader is attached.
        if (accountKeys.unwrapDataEncryptionKey(*wrapped) != *dataEncryptionKey_)
            return copy;
    } catch (const std::exception&) {
        return copy;
    }
    copy.historicalMirror_ = makeReader(*metadata, accountKeys, *dataEncryptionKey_);
    return copy;
}

// Separates two failures: text that is not valid base64 is an unsupported envelope, and whatever
// the encryptor throws becomes decryptionFailed.
Bytes SessionCrypto::openBase64(std::string_view base64) const {
    auto sealed = decodeBase64(base64);
    if (!sealed)
        fail(Code::unsupportedEnvelope);
    try {
        return encryptor_->decrypt(*sealed);
    } catch (const std::exception&) {
        fail(Code::decryptionFailed);
    }
}

// Tries the session's own key first and the mirror only after that fails. Does not go through
// openBase64, because that would throw before the mirror had its turn.
Bytes SessionCrypto::decryptMessage(const SessionMessage& message) const {
    if (message.content.t != "encrypted")
        fail(Code::unsupportedEnvelope);
    auto sealed = decodeBase64(message.content.c);
    if (!sealed)
        fail(Code::unsupportedEnvelope);
    try {
        return encryptor_->decrypt(*sealed);
    } catch (const std::exception&) {
        // Not sealed with this session's key: an earlier mirror's key may still open it below.
    }
    // The reader gets the whole message, not just the sealed bytes. If it returns nothing, the
    // failure is reported just as it is without a reader.
    if (historicalMirror_)
        if (auto plaintext = historicalMirror_->read(message))
            return std::move(*plaintext);
    fail(Code::decryptionFailed);
}

Json SessionCrypto::decryptJSON(std::string_view base64) const {
    Bytes plaintext = openBase64(base64);
    auto parsed = platform::json::tryParse(platform::textOf(plaintext));
    // Plaintext that is no valid JSON gets the same code as a failed decryption, so callers cannot
    // tell the two apart.
    if (!parsed)
        fail(Code::decryptionFailed);
    return std::move(*parsed);
}

// A missing record gives no value and is no error. One that opens but does not fit the expected
// shape is reported as decryptionFailed.
std::optional<SessionMetadata>
SessionCrypto::decryptMetadata(const std::optional<std::string>& base64) const {
    if (!base64)
        return std::nullopt;
    Json document = decryptJSON(*base64);
    try {
        return SessionMetadata::decode(document);
    } catch (const std::exception&) {
        fail(Code::decryptionFailed);
    }
}

std::optional<MachineMetadata>
SessionCrypto::decryptMachineMetadata(const std::optional<std::string>& base64) const {
    if (!base64)
        return std::nullopt;
    Json document = decryptJSON(*base64);
    try {
        return MachineMetadata::decode(document);
    } catch (const std::exception&) {
        fail(Code::decryptionFailed);
    }
}

// Hands back the plaintext bytes without parsing them, so broken JSON does not show up here.
std::optional<Bytes> SessionCrypto::decryptAgentState(const std::optional<std::string>& base64) const {
    if (!base64)
        return std::nullopt;
    return openBase64(*base64);
}

// Gives an empty object both for a missing record and for one that cannot be read. Code that
// writes metadata back should use existingMetadataRecord, or it could replace existing data it was
// unable to open.
Json SessionCrypto::decryptMetadataDictionary(const std::optional<std::string>& base64) const {
    auto record = existingMetadataRecord(base64);
    if (record.kind == ExistingMetadataRecord::Kind::present)
        return *record.object;
    return Json::object();
}

// Reports failure as a kind instead of throwing, which lets a writer tell a missing record from an
// unreadable one.
SessionCrypto::ExistingMetadataRecord
SessionCrypto::existingMetadataRecord(const std::optional<std::string>& base64) const {
    using Kind = ExistingMetadataRecord::Kind;
    if (!base64)
        return {Kind::absent, nullptr};
    try {
        Json document = decryptJSON(*base64);
        // Valid JSON that is not an object, such as an array or null, has no keys to merge into
        // and counts as undecryptable.
        if (!document.is_object())
            return {Kind::undecryptable, nullptr};
        return {Kind::present, std::make_shared<const Json>(std::move(document))};
    } catch (const std::exception&) {
        return {Kind::undecryptable, nullptr};
    }
}

std::string SessionCrypto::encryptMetadata(const MachineMetadata& metadata) const {
    std::string text = platform::json::writeCompact(metadata.encode());
    return Base64Coding::encode(encryptor_->encrypt(platform::bytesOf(text)));
}

std::string SessionCrypto::encryptMetadataDictionary(const Json& dictionary) const {
    std::string text = platform::json::writeCompact(dictionary);
    return Base64Coding::encode(encryptor_->encrypt(platform::bytesOf(text)));
}

namespace {

// The "encrypted" tag is the one decryptMessage insists on, so the two have to change together.
EncryptedEnvelope seal(const SessionEncryptor& encryptor, const Json& body) {
    std::string text = platform::json::writeCompact(body);
    return EncryptedEnvelope{"encrypted", Base64Coding::encode(encryptor.encrypt(platform::bytesOf(text)))};
}

} // namespace

EncryptedEnvelope SessionCrypto::encryptUserMessage(std::string_view text,
                                                    const std::optional<UserMessageMeta>& meta) const {
    Json body = {{"role", "user"}, {"content", {{"type", "text"}, {"text", std::string(text)}}}};
    // The key is left out altogether when there is no meta, not written as null.
    if (meta)
        body["meta"] = meta->encode();
    return seal(*encryptor_, body);
}

EncryptedEnvelope SessionCrypto::encryptAttachmentEvent(
    const std::string& ref, const std::string& name, std::int64_t size,
    const std::optional<std::string>& mimeType, std::optional<std::int64_t> width,
    std::optional<std::int64_t> height, const std::optional<std::vector<std::string>>& refs,
    const std::optional<std::string>& sendId, const std::string& id, std::int64_t time) const {
    Json event = {{"t", "file"}, {"ref", ref}, {"name", name}, {"size", size}};
    // The list is written only when it has two or more entries; a single attachment is covered by
    // ref alone.
    if (refs && refs->size() >= 2)
        event["refs"] = *refs;
    if (mimeType)
        event["mimeType"] = *mimeType;
    if (sendId && !sendId->empty())
        event["sendId"] = *sendId;
    // Both dimensions are needed: with only a width, the event carries no image entry at all.
    if (width && height)
        event["image"] = {{"width", *width}, {"height", *height}};
    Json body = {
        {"role", "session"},
        {"content",
         {{"type", "session"}, {"data", {{"id", id}, {"time", time}, {"role", "user"}, {"ev", event}}}}}};
    return seal(*encryptor_, body);
}

// Seals with the current key only; the previous one serves for reading older blobs.
Bytes SessionCrypto::encryptBlob(ByteView data) const {
    return SecretBox::encrypt(data, blobKey());
}

// Tries the current key, then the previous one if there is one. Only a SecretBoxError leads to the
// second attempt; other exceptions leave at once.
Bytes SessionCrypto::decryptBlob(ByteView data) const {
    try {
        return SecretBox::decrypt(data, blobKey());
    } catch (const SecretBoxError&) {
        const auto& previous = previousBlobKey();
        if (!previous)
            throw;
        // Kept so that, when both keys fail, the caller sees the error from the current key and
        // not the one from the fallback.
        auto first = std::current_exception();
        try {
            return SecretBox::decrypt(data, *previous);
        } catch (const SecretBoxError&) {
            std::rethrow_exception(first);
        }
    }
}

// Logs once per record for the life of the process. The kind is not part of the key, so a second
// kind of write-back for the same record stays silent.
void MetadataWriteBackGuardLog::abortedOnce(std::string_view kind, std::string_view recordId) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> logged;
    {
        // The lock covers only the set and is released before logging, so other threads do not
        // wait for the logger.
        std::lock_guard lock(mutex);
        if (!logged.emplace(recordId).second)
            return;
    }
    static const platform::Logger logger(platform::logSubsystem, "summaryguard");
    logger.error("SUMMARYGUARD: aborted " + std::string(kind) +
                 " write-back over an undecryptable record (record " + std::string(recordId) +
                 "); existing data left untouched");
}

} // namespace zentrova::kit
