#pragma once
// The daemon's answer to a file registration.

#include <cstdint>

namespace zentrova::app {

struct PhoneInboxDelivery {
    /// The daemon already had this entry.
    bool duplicate = false;
    /// The entry is registered in the phone's notification centre.
    bool synced = false;
    /// A notification reached at least one phone.
    bool pushed = false;
    /// How many attachments the daemon registered; 0 from a daemon that does not know attachments.
    std::int64_t attachments = 0;

    friend bool operator==(const PhoneInboxDelivery&, const PhoneInboxDelivery&) = default;
};

} // namespace zentrova::app
