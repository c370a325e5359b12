#pragma once
// Asks for the developer command-line tools to be installed. On Linux there is no system installer
// to ask: through the DeveloperToolsLocator the request succeeds when the tools are present and fails
// otherwise.

#include "platform/process/CommandRunner.hpp"

#include <functional>
#include <optional>
#include <string>

namespace zentrova::app {

struct DeveloperToolsInstaller {
    struct Result {
        /// Nothing on success, else the short localised reason.
        std::optional<std::string> failure;
        bool succeeded() const { return !failure; }
        friend bool operator==(const Result&, const Result&) = default;
    };

    /// `detect` tells whether the tools are present now; it is called at most once.
    static platform::Async<Result> install(platform::CommandRunning& runner,
                                           std::function<platform::Async<bool>()> detect);
};

} // namespace zentrova::app
