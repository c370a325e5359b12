#pragma once
// Moving the content of a project file through the file channel: uploaded as sealed chunks (an empty
// content as one sealed 40-byte chunk, so every content has at least one ref) and downloaded with the
// checks of every chunked read.

#include "kit/Files/AttachmentTiming.hpp"
#include "kit/Files/TerminalAttachmentTransport.hpp"
#include "kit/Files/TerminalInjectAttachment.hpp"
#include "kit/SessionCrypto.hpp"

#include <string>

namespace zentrova::kit {

struct TerminalFileTransfer {
    /// Throws TerminalFileTransferError tooBig before any request, and what the upload throws.
    static platform::Async<TerminalInjectAttachment> upload(platform::Bytes data, std::string name,
                                                            std::string sessionId, SessionCrypto crypto,
                                                            const TerminalAttachmentTransport& transport,
                                                            AttachmentTiming timing);
    /// Throws TerminalFileTransferError, the transport's errors, the box's error of the current key and
    /// the cancellation error; never a partial content.
    static platform::Async<platform::Bytes> download(TerminalInjectAttachment attachment,
                                                     std::string sessionId, SessionCrypto crypto,
                                                     const TerminalAttachmentTransport& transport);
};

} // namespace zentrova::kit
