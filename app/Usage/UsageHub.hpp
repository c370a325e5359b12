#pragma once
// Runs the usage adapters and quota probes one at a time into one snapshot of this computer: every
// agent gets exactly one section, unchanged agents reuse their last section, probe windows are laid
// over the sections, failures are filed as sections and reported, and every refused path is listed.
// An actor; its memory lives as long as the collector.

#include "app/Usage/AdapterEnvironment.hpp"
#include "app/Usage/UsageAdapter.hpp"
#include "app/Usage/UsageHubOutput.hpp"
#include "app/Usage/UsageQuotaProbe.hpp"
#include "platform/runtime/Actor.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class UsageHub final : public platform::Actor {
public:
    using IsEnabled = std::function<bool(const std::string& agent)>;
    using ColdStart = std::function<std::optional<kit::UsageSnapshotV2>(const std::string& machineId)>;

    UsageHub(std::vector<std::shared_ptr<const UsageAdapter>> adapters,
             std::vector<std::shared_ptr<const UsageQuotaProbe>> probes, IsEnabled isEnabled,
             ColdStart coldStart, kit::UsageSnapshotV2::Collector collector);
    /// On `executor` (tests pass a queue they drain).
    UsageHub(const platform::Executor& executor, std::vector<std::shared_ptr<const UsageAdapter>> adapters,
             std::vector<std::shared_ptr<const UsageQuotaProbe>> probes, IsEnabled isEnabled,
             ColdStart coldStart, kit::UsageSnapshotV2::Collector collector);

    /// The adapters' agent ids, in adapter order.
    std::vector<std::string> agentIDs() const;

    /// A full run. Fails only with CancellationError; what was done before stays.
    platform::Async<UsageHubOutput> run(AdapterEnvironment env);
    /// A quota-only pass over the kept sections; runs no adapter and never fails.
    platform::Async<std::vector<kit::UsageAgentSection>> probeOnly(AdapterEnvironment env);
    /// Forgets every section, fingerprint and first-format snapshot; the store is not read again.
    platform::Async<void> reset();
    /// The next run collects every adapter again; the kept sections stay.
    platform::Async<void> invalidateFingerprints();

    /// A failed adapter's section: its last known data flagged with the error's code, status partial
    /// for a format it no longer reads or when today's totals are known, else error.
    static kit::UsageAgentSection failedSection(const std::string& agent, const std::exception_ptr& error,
                                                const std::optional<kit::UsageAgentSection>& last);
    /// Known agents in their display order, then other ids in ascending order.
    static void sortSections(std::vector<kit::UsageAgentSection>& sections);

private:
    void seedFromStoreIfNeeded(const std::string& machineId);
    platform::Async<void> runProbes(const AdapterEnvironment& env,
                                    std::map<std::string, kit::UsageAgentSection>& sections,
                                    std::vector<std::string>* denied, bool checkCancellation,
                                    bool updateCache);

    std::vector<std::shared_ptr<const UsageAdapter>> adapters_;
    std::vector<std::shared_ptr<const UsageQuotaProbe>> probes_;
    IsEnabled isEnabled_;
    ColdStart coldStart_;
    kit::UsageSnapshotV2::Collector collectorInfo_;
    bool coldStartLoaded_ = false;
    std::map<std::string, kit::UsageAgentSection> cache_;
    std::map<std::string, std::string> fingerprints_;
    std::optional<kit::UsageSnapshot> lastLegacy_;
};

} // namespace zentrova::app
