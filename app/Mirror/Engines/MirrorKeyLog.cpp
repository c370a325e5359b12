#include "app/Mirror/Engines/MirrorKeyLog.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "domain/Security/TestSandbox.hpp"
#include "domain/TestNetworkIsolation.hpp"

#include <cstdlib>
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

SupervisorEventLog& MirrorKeyLog::shared() {
    static SupervisorEventLog log(defaultURL(), maxBytes);
    return log;
}

} // namespace zentrova::app
