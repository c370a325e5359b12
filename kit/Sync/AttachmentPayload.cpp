#include "kit/Sync/AttachmentPayload.hpp"

#include "kit/Files/AttachmentUploadCheckpoint.hpp"

namespace zentrova::kit {

std::optional<std::vector<std::string>> AttachmentPayload::usableRefs(std::string_view sessionID,
                                                                      const SessionCrypto& crypto) const {
    if (!uploadedRefs || uploadedRefs->empty())
        return std::nullopt;
    if (uploadContext && !AttachmentUploadCheckpoint::matches(uploadContext, sessionID, crypto))
        return std::nullopt;
    const std::string_view sessionsPrefix = "sessions/";
    const std::string ownPrefix = "sessions/" + std::string(sessionID) + "/attachments/";
    for (const auto& ref : *uploadedRefs) {
        if (ref.starts_with(sessionsPrefix) && !ref.starts_with(ownPrefix))
            return std::nullopt;
    }
    return uploadedRefs;
}

} // namespace zentrova::kit
