#pragma once
// What the usage surface needs of the central model: its usage fields, the daemon state and installed
// tools it observes, its defaults, activity lines and the notices after a change of usage data.

#include "app/Agents/DependencySnapshot.hpp"
#include "app/Daemon/DaemonState.hpp"
#include "app/Usage/UsageStoreWriter.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zentrova::db {
class KXDB;
}
namespace zentrova::platform {
class DefaultsStore;
}

namespace zentrova::app {

class UsageCollector;

class UsageSurfaceHost {
public:
    virtual ~UsageSurfaceHost() = default;
    virtual bool usageReportingEnabled() const = 0;
    virtual std::shared_ptr<UsageCollector> usageCollector() const = 0;
    virtual std::optional<UsageStoreWriter> usageStoreWriter() const = 0;
    virtual DaemonState daemonState() const = 0;
    virtual DependencySnapshot dependencies() const = 0;
    virtual platform::DefaultsStore& defaults() const = 0;
    /// The open account database; null when none is open.
    virtual std::shared_ptr<db::KXDB> accountDatabase() const = 0;
    /// The computer's name as the menu bar shows it.
    virtual std::optional<std::string> menuBarComputerName() const = 0;
    /// UI preview mode or a test process of the application: no tasks, no alerts.
    virtual bool isPreviewOrTestProcess() const = 0;
    virtual void appendActivity(const std::string& line) = 0;
    /// Usage views reload (the snapshot version rises) and the menu-bar text is rebuilt.
    virtual void usageDataChanged() = 0;
};

} // namespace zentrova::app
