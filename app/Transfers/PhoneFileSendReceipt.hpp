#pragma once
// What a successful send to the phone returns.

#include <string>

namespace zentrova::app {

struct PhoneFileSendReceipt {
    /// The relay session id of the file-inbox session.
    std::string sessionId;
    /// The daemon pushed a notification to at least one phone.
    bool pushed = false;

    friend bool operator==(const PhoneFileSendReceipt&, const PhoneFileSendReceipt&) = default;
};

} // namespace zentrova::app
