#pragma once
// The remote calls a file preview is made of, supplied by the caller: listings and ranged reads over
// the session's own remote calls, and optionally the same through the computer's daemon. Each takes
// the call's acknowledgement time-out in seconds, may fail with any error, and must be safe to call
// from any thread.

#include "kit/Sync/MachineDirectoryEntry.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"

#include <functional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct PreviewTransport {
    using List = std::function<platform::Async<std::vector<MachineDirectoryEntry>>(std::string directory,
                                                                                   double timeout)>;
    /// Takes the ranged-read parameters text of one chunk, passed through unchanged.
    using Read = std::function<platform::Async<platform::Bytes>(std::string paramsJSON, double timeout)>;

    List listSession;
    Read readSession;
    /// Empty when the daemon route does not exist for listings.
    List listDaemon;
    /// Empty when the daemon route does not exist for reads.
    Read readDaemon;
};

} // namespace zentrova::kit
