#include "app/Mirror/Engines/MirrorKeyLog.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "domain/TestNetworkIsolation.hpp"

#include <cstdlib>
#include <unistd.h>

namespace zentrova::app {

std::filesystem::path MirrorKeyLog::defaultURL() {
    if (const char* custom = std::getenv("ZENTROVA_MIRROR_KEY_LOG"); custom != nullptr && *custom != '\0') {
        return std::filesystem::path(custom);
    }
    if (domain::TestNetworkIsolation::isTestProcess()) {
        std::error_code ignored;
        auto temporary = std::filesystem::temp_directory_path(ignored);
        if (ignored) {
            temporary = "/tmp";
        }
        return temporary / ("zentrova-tests-mirror-key-" + std::to_string(::getpid()) + ".log");
    }
    return domain::FileLocationGuard::logsDirectory() / "mirror-key.log";
}

SupervisorEventLog& MirrorKeyLog::shared() {
    static SupervisorEventLog log(defaultURL(), maxBytes);
    return log;
}

} // namespace zentrova::app
