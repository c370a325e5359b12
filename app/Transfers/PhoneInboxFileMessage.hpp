#pragma once
// The registration of one uploaded file that the daemon enters in the phone's notification centre.

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::app {

struct PhoneInboxFileMessage {
    /// "file-" + the prepared file's id, the same on every retry so the daemon can answer duplicate.
    std::string id;
    std::string title;
    std::string attachmentId;
    std::string sessionId;
    /// The upload's attachment references, in its order.
    std::vector<std::string> refs;
    std::string name;
    /// The byte count that was read and uploaded.
    std::int64_t size = 0;
    std::string mimeType;

    friend bool operator==(const PhoneInboxFileMessage&, const PhoneInboxFileMessage&) = default;
};

} // namespace zentrova::app
