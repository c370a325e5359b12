#pragma once
// Asks the agent daemon's control server which sessions it runs ("/list", 3-second time-out) and
// reads the answer into children. The state file is read at every call, so a restarted daemon is
// found by the next one. Any failure answers nothing and is not logged: callers decide what a
// missing list means.

#include "app/Sessions/DaemonSessionChild.hpp"
#include "platform/runtime/Async.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace zentrova::app {

class DaemonControlTransport;

struct DaemonSessionLister {
    static constexpr std::chrono::milliseconds timeout{3000};

    std::filesystem::path stateFile;
    /// Null: the process's shared control transport.
    std::shared_ptr<DaemonControlTransport> transport;

    /// Nothing when the daemon could not be asked or its answer does not decode; an empty list
    /// when it runs no session. Never throws (except a cancellation of the caller).
    platform::Async<std::optional<std::vector<DaemonSessionChild>>> list() const;

    /// The children of a listing body with a relay session id, in the daemon's order; nothing when
    /// "children" is missing or not an array, a child has no integer "pid", or a key has a value of
    /// another kind.
    static std::optional<std::vector<DaemonSessionChild>> decode(std::string_view body);
};

} // namespace zentrova::app
