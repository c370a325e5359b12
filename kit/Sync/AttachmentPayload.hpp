#pragma once
// An attachment on its way into a send, with the relay references of an earlier upload that may be
// reused for it.

#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class SessionCrypto;

struct AttachmentPayload {
    platform::Bytes data;
    std::string name;
    std::string mimeType;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    /// Relay references of an earlier upload of this attachment.
    std::optional<std::vector<std::string>> uploadedRefs;
    /// The sealed marker that binds the earlier upload to one session.
    std::optional<platform::Bytes> uploadContext;

    /// The earlier upload's references when they may be reused for a send to `sessionID`: present and
    /// not empty, the upload context (when there is one) matching this session, and every
    /// "sessions/" reference under this session's attachments. Nothing otherwise.
    std::optional<std::vector<std::string>> usableRefs(std::string_view sessionID,
                                                       const SessionCrypto& crypto) const;

    friend bool operator==(const AttachmentPayload&, const AttachmentPayload&) = default;
};

} // namespace zentrova::kit
