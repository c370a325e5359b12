#pragma once
// The reasons for which the application does not start the daemon at all.

#include <string>

namespace zentrova::app {

struct DaemonStartBlock {
    enum class Kind {
        versionMismatch, ///< the daemon's version (`version`) differs from the one the application needs
        notPaired,       ///< this computer is not paired
        noRuntime,       ///< the daemon's executable cannot be found
    };
    Kind kind = Kind::notPaired;
    std::string version;

    static DaemonStartBlock versionMismatch(std::string version) {
        return {Kind::versionMismatch, std::move(version)};
    }
    static DaemonStartBlock notPaired() { return {Kind::notPaired, {}}; }
    static DaemonStartBlock noRuntime() { return {Kind::noRuntime, {}}; }

    /// The text shown to the user.
    std::string message() const;

    friend bool operator==(const DaemonStartBlock&, const DaemonStartBlock&) = default;
};

} // namespace zentrova::app
