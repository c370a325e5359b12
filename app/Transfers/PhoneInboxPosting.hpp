#pragma once
// Where the send service registers an uploaded file with the phone's notification centre.

#include "app/Transfers/PhoneInboxDelivery.hpp"
#include "app/Transfers/PhoneInboxFileMessage.hpp"
#include "platform/runtime/Async.hpp"

namespace zentrova::app {

class PhoneInboxPosting {
public:
    virtual ~PhoneInboxPosting() = default;
    virtual platform::Async<PhoneInboxDelivery> post(PhoneInboxFileMessage message) const = 0;
};

} // namespace zentrova::app
