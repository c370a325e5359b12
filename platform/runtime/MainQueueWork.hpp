#pragma once
// One piece of work run as a main queue's own outside the queue's drain: for a toolkit host that must
// do a control's work inside the event being delivered (a field's text, a drop's answer) without
// running what else waits on the queue.

#include "platform/runtime/MainQueue.hpp"

#include <functional>

namespace zentrova::platform {

/// Runs `work` now on the calling thread as `queue`'s work (`isCurrent` and the queue's strands hold
/// inside it), and nothing else that is queued. The calling thread is the queue's.
void runAsQueueWork(MainQueue& queue, const std::function<void()>& work);

} // namespace zentrova::platform
