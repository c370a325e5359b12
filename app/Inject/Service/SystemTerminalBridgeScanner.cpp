#include "app/Inject/Service/SystemTerminalBridgeScanner.hpp"

#include "app/Inject/Service/TerminalBridge.hpp"
#include "app/Sessions/DaemonListLog.hpp"
#include "app/Sessions/TerminalProcessParsing.hpp"
#include "platform/process/ProcessSnapshotCache.hpp"

namespace zentrova::app {

SystemTerminalBridgeScanner::SystemTerminalBridgeScanner(
    std::shared_ptr<const TerminalProcessProbing> probe,
    std::shared_ptr<ClaudeSessionRegistryReading> registry, DaemonSource daemon, TableSource table,
    CwdSource cwdOf)
    : probe_(std::move(probe))
    , registry_(std::move(registry))
    , daemon_(std::move(daemon))
    , table_(table ? std::move(table) : TableSource([] {
        return TerminalProcessParsing::processTable(platform::ProcessSnapshotCache::shared()->snapshot());
    }))
    , cwdOf_(cwdOf ? std::move(cwdOf) : CwdSource([](std::int64_t pid) {
        return platform::ProcessSnapshotCache::shared()->workingDirectory(static_cast<std::int32_t>(pid));
    })) {}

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
