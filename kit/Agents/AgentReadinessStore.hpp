#pragma once
// The last readiness report of every paired computer, by machine id, kept in memory and in the user
// defaults so that it survives a restart. Safe to use from any thread.

#include "kit/Agents/AgentReadinessReport.hpp"
#include "platform/DefaultsStore.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

class AgentReadinessStore {
public:
    static constexpr std::string_view storageKey = "zentrova.agentReadiness.v1";

    /// Loads what `defaults` holds; an unreadable value starts the store empty. `defaults` must
    /// outlive the store.
    explicit AgentReadinessStore(platform::DefaultsStore& defaults);
    AgentReadinessStore(const AgentReadinessStore&) = delete;
    AgentReadinessStore& operator=(const AgentReadinessStore&) = delete;

    /// The process-wide store over the standard user defaults.
    static AgentReadinessStore& shared();

    /// The machine's stored report when it lists at least one agent.
    std::optional<AgentReadinessReport> report(std::string_view machineID) const;
    /// Stores a usable report that differs from the stored one; true when it stored it.
    bool apply(const AgentReadinessReport& report, const std::string& machineID);
    /// Forgets every report and removes the stored value.
    void reset();

private:
    void writeLocked();

    mutable std::mutex mutex_;
    platform::DefaultsStore& defaults_;
    std::map<std::string, AgentReadinessReport, std::less<>> cache_;
};

} // namespace zentrova::kit
