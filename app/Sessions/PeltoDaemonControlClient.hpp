#pragma once
// Asks the daemon's local control server which sessions it runs ("/list"). Every failure is noted in
// the throttled daemon-listing log and answers the empty list.

#include "app/Sessions/PeltoDaemonListing.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace zentrova::app {

class DaemonControlTransport;
class DaemonListLog;

class PeltoDaemonControlClient final : public PeltoDaemonListing {
public:
    /// `transport` null: the process's shared control transport. `log` null: the shared log.
    PeltoDaemonControlClient(std::filesystem::path stateFile,
                             std::shared_ptr<DaemonControlTransport> transport = {},
                             DaemonListLog* log = nullptr,
                             std::function<std::chrono::system_clock::time_point()> now = {});

    platform::Async<std::vector<HandoffDaemonSession>> sessions() override;

    /// The sessions of a listing body that have a daemon session id, read by the sessions window's
    /// own reader of the list (`DaemonSessionLister::decode`); nothing when the body does not decode
    /// (no "children" array, a child without an integer "pid", a known field of another kind).
    static std::optional<std::vector<HandoffDaemonSession>> decode(std::string_view body);

private:
    std::filesystem::path stateFile_;
    std::shared_ptr<DaemonControlTransport> transport_;
    DaemonListLog* log_;
    std::function<std::chrono::system_clock::time_point()> now_;
};

} // namespace zentrova::app
