#pragma once
// What the mirror engines need to send a turn push to the phone. Sending never fails to the caller.

#include "app/Push/MirrorPushEvent.hpp"
#include "platform/runtime/Async.hpp"

namespace zentrova::app {

class MirrorPushSending {
public:
    virtual ~MirrorPushSending() = default;
    virtual platform::Async<void> send(MirrorPushEvent event) const = 0;
};

} // namespace zentrova::app
