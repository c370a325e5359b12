#pragma once
// The compare-and-set loop that every metadata writer of the mirror shares: change the current
// document, seal it, send it with the expected version and, on a version mismatch, apply the change
// again to the document the relay returned, for at most three writes. Writers differ only in what a
// document they cannot open and a third mismatch mean, which `MirrorMetadataWriteRules` states.

#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/Json.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct MirrorMetadataWriteRules {
    /// The kind named in the once-per-record guard line for a document that cannot be opened; empty
    /// for a writer that gives up on it without a log line.
    std::string_view guardKind;
    /// A document that cannot be opened fails the update (PeltoAPIError invalidResponse) instead of
    /// ending it with false.
    bool failWhenUnreadable = false;
    /// The last allowed write ending in a mismatch fails the update instead of ending it with false.
    bool failAfterLastMismatch = false;
    /// The calling task's cancellation is checked before each write.
    bool honoursCancellation = false;
};

/// Changes a document in place; false when it already says what the writer wants.
using MirrorMetadataChange = std::function<bool(platform::Json& document)>;

/// The decrypted JSON object of stored metadata; nothing when it is absent; `undecryptable` set when
/// it is present but does not open as an object.
struct MirrorOpenedMetadata {
    std::optional<platform::Json> document;
    bool undecryptable = false;
};
MirrorOpenedMetadata openMirrorMetadata(const SessionCrypto& crypto,
                                        const std::optional<std::string>& sealed);

/// True when the stored key is present, is base64 and starts with the wrap version 0x00.
bool hasWrappedMirrorKey(const Session& session);

/// Throws MirrorSessionWriteError(incompatibleKey) unless the session opens with `crypto`'s key: a
/// 105-byte wrapped key of version 0x00 and metadata that opens as a JSON object.
void requireReadableMirror(const Session& session, const SessionCrypto& crypto);

/// Throws CancellationError when the calling task has been cancelled.
platform::Async<void> throwIfMirrorTaskCancelled();

/// Runs the loop from `document` at `version`; true when the relay accepted a changed document.
platform::Async<bool> writeMirrorMetadata(std::string sessionId, std::shared_ptr<const SessionCrypto> crypto,
                                          platform::Json document, std::int64_t version,
                                          MirrorMetadataChange change,
                                          MirrorSessionWriter::MetadataSender send,
                                          MirrorMetadataWriteRules rules);

} // namespace zentrova::kit
