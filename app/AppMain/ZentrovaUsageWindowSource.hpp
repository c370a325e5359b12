/*
 * Declares the narrow view of the central model that the usage window works with. It holds just a
 * reference to the model, so creating one is cheap and its methods act on the model directly.
 */
#pragma once
// The central model as the usage window sees it.

#include "app/UI/Usage/UsageWindowSource.hpp"

namespace zentrova::app {

class ZentrovaModel;

class ZentrovaUsageWindowSource final : public UsageWindowSource {
public:
    /// `model` outlives the source.
    explicit ZentrovaUsageWindowSource(ZentrovaModel& model)
        : model_(model) {}

    kit::UsagePanelData usagePanelData(kit::UsageSpendPeriod period,
                                       std::chrono::system_clock::time_point now) const override;
    void refreshUsageNow() override;
    std::string menuBarComputerName() const override;
    bool hasUsageCollector() const override;
    std::optional<kit::UsageSnapshotV2> lastUsageSnapshot() const override;
    bool usageReportingEnabled() const override;
    void setUsageReportingEnabled(bool enabled) override;
    bool showUsageProjectNames() const override;
    void setShowUsageProjectNames(bool show) override;
    void setUsageAgentEnabled(const std::string& agentID, bool enabled) override;
    bool isUsageQuotaSourceEnabled(const std::string& agentID) const override;
    std::string deleteLocalUsageData() override;
    platform::DefaultsStore& defaults() const override;
    std::shared_ptr<db::KXDB> accountDatabase() const override;
    std::string machineID() const override;

private:
    // Not owned. `ZentrovaShellModel` meets the lifetime rule by holding the model in a shared
    // pointer declared before its source. As a reference it cannot be rebound, so another model
    // needs a new source.
    ZentrovaModel& model_;
};

} // namespace zentrova::app
