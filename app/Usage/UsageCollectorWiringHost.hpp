#pragma once
// What the collector wiring needs of the central model: its defaults, the daemon's data home, the
// relay's address, the project-names setting, where the resources are, and the handlers of the
// collector's status, problems and start.

#include "app/Usage/UsageReportStatus.hpp"
#include "platform/Url.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace zentrova::platform {
class DefaultsStore;
}

namespace zentrova::app {

class UsageCollectorWiringHost {
public:
    virtual ~UsageCollectorWiringHost() = default;
    virtual platform::DefaultsStore& defaults() const = 0;
    virtual std::filesystem::path peltoHome() const = 0;
    virtual platform::Url serverURL() const = 0;
    virtual bool showUsageProjectNames() const = 0;
    /// The collector's work on the machine: the store writer, the price refresher, the wake notice.
    virtual bool runsUsageSystemServices() const = 0;
    /// The application's resources; nothing when they are not found.
    virtual std::optional<std::filesystem::path> resourceDirectory() const = 0;
    /// The model's status handler: keeps the status, delivers alerts, bumps the snapshot version.
    virtual void usageStatusChanged(const UsageReportStatus& status) = 0;
    virtual void appendActivity(const std::string& line) = 0;
    /// Starts the collector when the computer holds account credentials and reporting is on.
    virtual void syncUsageCollector() = 0;
};

} // namespace zentrova::app
