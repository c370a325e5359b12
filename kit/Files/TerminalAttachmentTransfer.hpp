#pragma once
// Moving one terminal attachment: the phone's upload of a picked file as sealed chunks, and the
// computer's download, which checks the record before any request and every ref before its own.

#include "kit/Files/AttachmentTiming.hpp"
#include "kit/Files/AttachmentUploadCheckpoint.hpp"
#include "kit/Files/AttachmentUploadPolicy.hpp"
#include "kit/Files/TerminalAttachmentTransport.hpp"
#include "kit/Files/TerminalInjectAttachment.hpp"
#include "kit/SessionCrypto.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {

struct TerminalAttachmentTransfer {
    /// The plaintext of the record. Throws TerminalAttachmentTransferError (rejected, invalidRef,
    /// sizeMismatch), the transport's errors and the box's error of the current key unchanged; no
    /// partial plaintext survives a failure.
    static platform::Async<platform::Bytes> download(TerminalInjectAttachment attachment,
                                                     std::string sessionId, SessionCrypto crypto,
                                                     const TerminalAttachmentTransport& transport);
    /// Checks the name and size, uploads the chunks and returns the record for an inject request.
    static platform::Async<TerminalInjectAttachment>
    upload(platform::Bytes data, std::string name, std::string mime, std::string sessionId,
           SessionCrypto crypto, const TerminalAttachmentTransport& transport,
           std::shared_ptr<AttachmentUploadCheckpoint> checkpoint,
           std::optional<AttachmentUploadPolicy> policy, AttachmentTiming timing);
};

} // namespace zentrova::kit
