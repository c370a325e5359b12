#pragma once
// The one value through which a component encrypts and decrypts the content of one relay session
// (or machine): message envelopes, metadata and agent-state documents, other JSON documents and
// blobs. Built from a session record and the account's keys, it picks the session's key scheme (a
// wrapped data key, a data key derived through a marker, or the legacy account-secret scheme) and
// derives the blob keys; built from a ready encryptor, it serves keys the caller derived itself.
// Immutable once built; usable from any thread.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/SessionEncryptor.hpp"
#include "kit/Models/EncryptedEnvelope.hpp"
#include "kit/Models/Machine.hpp"
#include "kit/Models/MachineMetadata.hpp"
#include "kit/Models/Session.hpp"
#include "kit/Models/SessionMessage.hpp"
#include "kit/Models/SessionMetadata.hpp"
#include "kit/Models/UserMessageMeta.hpp"
#include "platform/Error.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class SessionCryptoError : public Error {
public:
    enum class Code {
        missingDataEncryptionKey,
        invalidDataEncryptionKey,
        unsupportedVersion,
        tombstoned,
        unsupportedEnvelope,
        decryptionFailed,
    };
    explicit SessionCryptoError(Code c);
    bool operator==(const SessionCryptoError& other) const { return code == other.code; }
    Code code;
};

/// Opens messages that this computer's terminal mirror wrote under an older key of the session.
class HistoricalMessageReader {
public:
    virtual ~HistoricalMessageReader() = default;
    /// The decrypted body of a message the mirror wrote, or nothing.
    virtual std::optional<platform::Bytes> read(const SessionMessage& message) const = 0;
};

/// Builds the reader for a session's metadata, the account keys and the session's current data key;
/// nothing when the session has no other key to try.
using HistoricalMirrorReaderFactory = std::function<std::shared_ptr<const HistoricalMessageReader>(
    const SessionMetadata& metadata, const AccountKeys& accountKeys, platform::ByteView primary)>;

class SessionCrypto {
public:
    /// What a stored metadata text holds, seen before a write-back.
    struct ExistingMetadataRecord {
        enum class Kind { present, absent, undecryptable };
        Kind kind = Kind::absent;
        /// The decrypted JSON object when `present`.
        std::shared_ptr<const platform::Json> object;
    };

    /// The crypto of a relay session record. Throws SessionCryptoError; `derivesSessionKeys` says
    /// whether derived-key markers are accepted. The blob keys are derived when first asked for (a
    /// list of thousands of sessions opens each one's crypto, few of which ever move a file).
    SessionCrypto(const AccountKeys& accountKeys, const Session& session, bool derivesSessionKeys);
    /// The crypto over a ready encryptor; never throws.
    explicit SessionCrypto(std::shared_ptr<const SessionEncryptor> encryptor);

    /// The crypto of a relay machine record (data key, else the legacy secret checked against the
    /// machine's metadata). Throws SessionCryptoError.
    static SessionCrypto machineCrypto(const AccountKeys& accountKeys, const Machine& machine);

    /// A copy that also reads older messages of this computer's terminal mirror, when the session is
    /// one the mirror wrote under this crypto's data key; otherwise a copy without a reader.
    SessionCrypto readingMacHistory(const std::optional<Session>& session, const AccountKeys& accountKeys,
                                    const HistoricalMirrorReaderFactory& makeReader) const;

    const std::shared_ptr<const SessionEncryptor>& encryptor() const { return encryptor_; }
    /// Throws KeyDerivationError when the data key's blob key cannot be derived.
    const platform::Bytes& blobKey() const;
    const std::optional<platform::Bytes>& previousBlobKey() const;
    const std::optional<platform::Bytes>& dataEncryptionKey() const { return dataEncryptionKey_; }
    bool readsMacHistory() const { return historicalMirror_ != nullptr; }

    platform::Bytes decryptMessage(const SessionMessage& message) const;
    /// The parsed JSON document of a base64 ciphertext.
    platform::Json decryptJSON(std::string_view base64) const;
    std::optional<SessionMetadata> decryptMetadata(const std::optional<std::string>& base64) const;
    std::optional<MachineMetadata> decryptMachineMetadata(const std::optional<std::string>& base64) const;
    std::optional<platform::Bytes> decryptAgentState(const std::optional<std::string>& base64) const;
    /// The decrypted JSON object; an empty object for every failure.
    platform::Json decryptMetadataDictionary(const std::optional<std::string>& base64) const;
    ExistingMetadataRecord existingMetadataRecord(const std::optional<std::string>& base64) const;
    std::string encryptMetadata(const MachineMetadata& metadata) const;
    /// `dictionary` (a JSON object) written compact with sorted keys, encrypted, as base64.
    std::string encryptMetadataDictionary(const platform::Json& dictionary) const;
    EncryptedEnvelope encryptUserMessage(std::string_view text,
                                         const std::optional<UserMessageMeta>& meta = std::nullopt) const;
    EncryptedEnvelope encryptAttachmentEvent(const std::string& ref, const std::string& name,
                                             std::int64_t size, const std::optional<std::string>& mimeType,
                                             std::optional<std::int64_t> width,
                                             std::optional<std::int64_t> height,
                                             const std::optional<std::vector<std::string>>& refs,
                                             const std::optional<std::string>& sendId, const std::string& id,
                                             std::int64_t time) const;
    platform::Bytes encryptBlob(platform::ByteView data) const;
    /// Tries `blobKey`, then `previousBlobKey`; the first attempt's error when both fail.
    platform::Bytes decryptBlob(platform::ByteView data) const;

    /// Standard base64 with "=" padding and nothing else (no white space); nothing otherwise.
    static std::optional<platform::Bytes> decodeBase64(std::string_view text);

private:
    SessionCrypto() = default;
    platform::Bytes openBase64(std::string_view base64) const;

    struct BlobKeys;
    std::shared_ptr<const SessionEncryptor> encryptor_;
    /// Shared by copies; derived once, on first use.
    std::shared_ptr<const BlobKeys> blobKeys_;
    std::optional<platform::Bytes> dataEncryptionKey_;
    std::shared_ptr<const HistoricalMessageReader> historicalMirror_;
};

/// The once-per-record log line of a writer that refused to overwrite a metadata record it cannot
/// decrypt.
struct MetadataWriteBackGuardLog {
    /// Logs one error line the first time `recordId` is reported in this process; later calls for the
    /// same record, whatever the kind, write nothing.
    static void abortedOnce(std::string_view kind, std::string_view recordId);
};

} // namespace zentrova::kit
