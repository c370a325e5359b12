#pragma once
// Files that the computer sends to the phone through the file-inbox session: the upload that checks
// the limits and binds the checkpoint, the announcing message record, the phone's download that
// opens, joins and checks the chunks, and the notice shown for a received file.

#include "kit/Files/AttachmentTiming.hpp"
#include "kit/Files/AttachmentUpload.hpp"
#include "kit/Files/IncomingFile.hpp"
#include "kit/Files/TerminalAttachmentTransport.hpp"
#include "kit/SessionCrypto.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::kit {

struct IncomingFileTransfer {
    /// Throws IncomingFileError empty or tooBig before any request, the box's error of `bind`, and
    /// everything the chunked upload throws.
    static platform::Async<std::vector<std::string>>
    upload(platform::Bytes data, std::string sessionId, SessionCrypto crypto,
           const TerminalAttachmentTransport& transport, AttachmentUpload::Progress progress,
           std::shared_ptr<AttachmentUploadCheckpoint> checkpoint,
           std::optional<AttachmentUploadPolicy> policy, AttachmentTiming timing);
    /// One attempt per chunk, one chunk at a time. Throws IncomingFileError (tooBig, invalidRef,
    /// decryptFailed, sizeMismatch) and the transport's errors unchanged.
    static platform::Async<platform::Bytes> download(IncomingFile file, std::string sessionId,
                                                     SessionCrypto crypto,
                                                     const TerminalAttachmentTransport& transport);
    /// The announcing message: sorted keys, no white space, every "/" inside a string written "\/".
    static std::string messageRecord(const IncomingFile& file, std::chrono::system_clock::time_point time,
                                     std::string_view from);
    /// (title, body) of the notice of a received file.
    static std::pair<std::string, std::string> pushCopy(const std::optional<std::string>& computer,
                                                        std::string_view agent, std::string_view fileName);
};

} // namespace zentrova::kit
