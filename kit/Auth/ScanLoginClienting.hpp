#pragma once
// The computer's side of the QR login as the login view holds it: start a login, then ask for its
// state until the phone has approved it.

#include "kit/Auth/DeviceDescriptor.hpp"
#include "kit/Auth/ScanLoginPending.hpp"
#include "kit/Auth/ScanLoginPoll.hpp"
#include "platform/runtime/Async.hpp"

namespace zentrova::kit {

class ScanLoginClienting {
public:
    virtual ~ScanLoginClienting() = default;
    /// Registers a new login key pair with the relay and asks for a pairing code.
    virtual platform::Async<ScanLoginPending> begin(DeviceDescriptor device) const = 0;
    /// Asks the relay whether the phone has answered `pending`.
    virtual platform::Async<ScanLoginPoll> poll(ScanLoginPending pending, DeviceDescriptor device) const = 0;
};

} // namespace zentrova::kit
