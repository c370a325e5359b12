/*
 * Chooses the key log's path, with the environment variable ahead of the test sandbox and the
 * normal logs folder, and wraps a size-limited log in a callable.
 */
#include "app/Mirror/Engines/MirrorKeyLog.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "domain/Security/TestSandbox.hpp"
#include "domain/TestNetworkIsolation.hpp"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace zentrova::app {

std::filesystem::path MirrorKeyLog::defaultURL() {
    if (const char* custom = std::getenv("ZENTROVA_MIRROR_KEY_LOG"); custom != nullptr && *custom != '\0') {
        return std::filesystem::path(custom);
    }
    if (domain::TestNetworkIsolation::isTestProcess()) {
        return domain::TestSandbox::logFile("mirror-key");
    }
    return domain::FileLocationGuard::logsDirectory() / "mirror-key.log";
}

std::function<void(const std::string&)> MirrorKeyLog::writer(std::shared_ptr<const platform::Clock> clock) {
    // Has to come before the clock is dereferenced for the log below.
    if (!clock)
        throw std::invalid_argument("the mirror's key log needs a clock");
    auto log = std::make_shared<SupervisorEventLog>(defaultURL(), maxBytes, *clock);
    // Copies of the returned function share one log, and the captured clock lives as long as they
    // do.
    return [clock = std::move(clock), log = std::move(log)](const std::string& line) { log->record(line); };
}

} // namespace zentrova::app
