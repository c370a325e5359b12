#pragma once
// One bridge scan: the daemon's sessions against the process table (no ps or lsof is started).
// `TerminalBridgeScanning` is what the inject service calls; tests give their own.

#include "app/Inject/Service/TerminalBridgeScanItem.hpp"
#include "app/Sessions/ClaudeSessionRegistryReading.hpp"
#include "app/Sessions/PeltoDaemonListing.hpp"
#include "app/Sessions/TerminalProcessProbing.hpp"
#include "platform/runtime/Async.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {
class ProcessListing;
}

namespace zentrova::app {

class TerminalBridgeScanning {
public:
    virtual ~TerminalBridgeScanning() = default;
    /// Never fails: what cannot be read finds nothing.
    virtual platform::Async<std::vector<TerminalBridgeScanItem>> scan() = 0;
};

class SystemTerminalBridgeScanner final : public TerminalBridgeScanning {
public:
    using DaemonSource = std::function<std::shared_ptr<PeltoDaemonListing>()>;
    using TableSource = std::function<std::vector<ProcessTableRow>()>;
    using CwdSource = std::function<std::optional<std::string>(std::int64_t)>;

    /// `registry` may be null (no registry consulted). The table and working directories come from
    /// `listing` (the application's shared reading of the table); without one the constructor throws
    /// `std::invalid_argument`.
    SystemTerminalBridgeScanner(std::shared_ptr<const TerminalProcessProbing> probe,
                                std::shared_ptr<ClaudeSessionRegistryReading> registry, DaemonSource daemon,
                                std::shared_ptr<const platform::ProcessListing> listing);
    /// The table and working directories from `table` and `cwdOf`; both are required.
    SystemTerminalBridgeScanner(std::shared_ptr<const TerminalProcessProbing> probe,
                                std::shared_ptr<ClaudeSessionRegistryReading> registry, DaemonSource daemon,
                                TableSource table, CwdSource cwdOf);

    platform::Async<std::vector<TerminalBridgeScanItem>> scan() override;

private:
    std::shared_ptr<const TerminalProcessProbing> probe_;
    std::shared_ptr<ClaudeSessionRegistryReading> registry_;
    DaemonSource daemon_;
    TableSource table_;
    CwdSource cwdOf_;
};

} // namespace zentrova::app
