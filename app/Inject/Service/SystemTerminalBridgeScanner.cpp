#include "app/Inject/Service/SystemTerminalBridgeScanner.hpp"

#include "app/Inject/Service/TerminalBridge.hpp"
#include "app/Sessions/DaemonListLog.hpp"
#include "app/Sessions/TerminalProcessParsing.hpp"
#include "platform/process/ProcessTable.hpp"

#include <stdexcept>

namespace zentrova::app {

namespace {

SystemTerminalBridgeScanner::TableSource
tableOf(const std::shared_ptr<const platform::ProcessListing>& listing) {
    if (!listing)
        throw std::invalid_argument("the bridge scan needs a process listing");
    return [listing] { return TerminalProcessParsing::processTable(listing->snapshot()); };
}

SystemTerminalBridgeScanner::CwdSource
workingDirectoriesOf(const std::shared_ptr<const platform::ProcessListing>& listing) {
    return [listing](std::int64_t pid) { return listing->workingDirectory(static_cast<std::int32_t>(pid)); };
}

} // namespace

SystemTerminalBridgeScanner::SystemTerminalBridgeScanner(
    std::shared_ptr<const TerminalProcessProbing> probe,
    std::shared_ptr<ClaudeSessionRegistryReading> registry, DaemonSource daemon,
    std::shared_ptr<const platform::ProcessListing> listing)
    : SystemTerminalBridgeScanner(std::move(probe), std::move(registry), std::move(daemon), tableOf(listing),
                                  workingDirectoriesOf(listing)) {}

SystemTerminalBridgeScanner::SystemTerminalBridgeScanner(
    std::shared_ptr<const TerminalProcessProbing> probe,
    std::shared_ptr<ClaudeSessionRegistryReading> registry, DaemonSource daemon, TableSource table,
    CwdSource cwdOf)
    : probe_(std::move(probe))
    , registry_(std::move(registry))
    , daemon_(std::move(daemon))
    , table_(std::move(table))
    , cwdOf_(std::move(cwdOf)) {
    if (!table_ || !cwdOf_)
        throw std::invalid_argument("the bridge scan needs its process table and working directories");
}

platform::Async<std::vector<TerminalBridgeScanItem>> SystemTerminalBridgeScanner::scan() {
    std::shared_ptr<PeltoDaemonListing> listing = daemon_ ? daemon_() : nullptr;
    if (!listing) {
        DaemonListLog::shared().noteState("bridge scan", "bridge scan skipped: no daemon state file");
        co_return std::vector<TerminalBridgeScanItem>{};
    }
    DaemonListLog::shared().noteState("bridge scan", std::nullopt);
    std::vector<HandoffDaemonSession> sessions = co_await listing->sessions();
    if (sessions.empty())
        co_return std::vector<TerminalBridgeScanItem>{};

    std::vector<ClaudeTerminalProcess> wrapped;
    for (auto& process : probe_->claudeProcesses())
        if (process.viaPelto)
            wrapped.push_back(std::move(process));
    std::vector<HandoffDaemonSession> plain;
    for (const auto& session : sessions)
        if (!session.nativeAgent)
            plain.push_back(session);

    std::vector<TerminalBridgeScanItem> items;
    if (!wrapped.empty() && !plain.empty()) {
        std::optional<std::vector<ClaudeRegistryEntry>> entries;
        if (registry_)
            entries = registry_->validatedEntries();
        items = TerminalBridge::match(plain, table_(), wrapped, entries);
    }
    auto native = TerminalBridge::nativeItems(sessions, table_(), cwdOf_);
    items.insert(items.end(), native.begin(), native.end());
    co_return items;
}

} // namespace zentrova::app
