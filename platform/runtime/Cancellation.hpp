#pragma once
// Telling a cancelled task's failure apart from a real one.

#include "platform/runtime/Async.hpp"

#include <exception>

namespace zentrova::platform {

/// True when `error` is a CancellationError or an aborted asio operation (what a cancelled task's
/// awaited timer or socket ends with); false for null and for every other failure.
bool isCancellation(const std::exception_ptr& error);

/// Throws CancellationError when the calling task has been cancelled; for the points between two
/// suspensions where a long operation should stop.
Async<void> throwIfCancelled();

/// Whether the calling task has been cancelled; never throws.
Async<bool> taskCancelled();

} // namespace zentrova::platform
