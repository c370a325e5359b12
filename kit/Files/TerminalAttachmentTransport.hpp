#pragma once
// The relay's attachment storage as the file transfers see it: reserve room for one sealed object,
// store its bytes there, ask where an object can be fetched and fetch it. The relay client conforms.

#include "kit/Wire/AttachmentUploadResponse.hpp"
#include "platform/Url.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

class TerminalAttachmentTransport {
public:
    virtual ~TerminalAttachmentTransport() = default;

    virtual platform::Async<AttachmentUploadResponse>
    requestAttachmentUpload(std::string sessionID, std::string filename, std::int64_t size) const = 0;
    virtual platform::Async<void> uploadAttachment(platform::Bytes data,
                                                   AttachmentUploadResponse slot) const = 0;
    virtual platform::Async<platform::Url> requestAttachmentDownload(std::string sessionID,
                                                                     std::string ref) const = 0;
    /// The object's bytes. With `maxBytes`, a longer answer fails as it arrives (the relay client
    /// throws invalidResponse), so a misbehaving relay cannot make the reader hold more than that.
    virtual platform::Async<platform::Bytes>
    downloadAttachment(platform::Url url, std::optional<std::size_t> maxBytes) const = 0;
};

} // namespace zentrova::kit
