#pragma once
// Test support for the usage window: a central model of the members the window reads, whose agent
// switches go through a real usage surface over the same defaults and account database.

#include "app/UI/Usage/UsageWindowSource.hpp"
#include "app/Usage/UsageAlertNotifying.hpp"
#include "app/Usage/UsageSurface.hpp"
#include "app/Usage/UsageSurfaceHost.hpp"
#include "db/KXDB.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zentrova::app::usagewindowtest {

class SilentNotifier final : public UsageAlertNotifying {
public:
    void requestAuthorization() override {}
    void post(const std::string&, const std::string&, const std::string&) override {}
};

class FakeUsageWindowModel final : public UsageWindowSource {
public:
    explicit FakeUsageWindowModel(platform::Executor executor)
        : host_(*this)
        , surface_(std::make_shared<UsageSurface>(host_, std::make_shared<SilentNotifier>(),
                                                  std::move(executor), platform::SystemSleeper::shared())) {}
    ~FakeUsageWindowModel() override { surface_.reset(); }

    kit::UsagePanelData data;
    mutable std::vector<kit::UsageSpendPeriod> periodsAsked;
    int refreshes = 0;
    int deletions = 0;
    bool collector = true;
    std::optional<kit::UsageSnapshotV2> snapshot;
    bool reporting = true;
    bool projectNames = true;
    std::vector<std::string> activity;
    mutable platform::InMemoryDefaultsStore store;
    std::shared_ptr<db::KXDB> database;

    kit::UsagePanelData usagePanelData(kit::UsageSpendPeriod period,
                                       std::chrono::system_clock::time_point) const override {
        periodsAsked.push_back(period);
        auto out = data;
        out.spendPeriod = period;
        return out;
    }
    void refreshUsageNow() override { ++refreshes; }
    std::string menuBarComputerName() const override { return "desk"; }
    bool hasUsageCollector() const override { return collector; }
    std::optional<kit::UsageSnapshotV2> lastUsageSnapshot() const override {
        return collector ? snapshot : std::nullopt;
    }
    bool usageReportingEnabled() const override { return reporting; }
    void setUsageReportingEnabled(bool enabled) override { reporting = enabled; }
    bool showUsageProjectNames() const override { return projectNames; }
    void setShowUsageProjectNames(bool show) override { projectNames = show; }
    void setUsageAgentEnabled(const std::string& agentID, bool enabled) override {
        surface_->setUsageAgentEnabled(agentID, enabled);
    }
    bool isUsageQuotaSourceEnabled(const std::string& agentID) const override {
        return surface_->isUsageQuotaSourceEnabled(agentID);
    }
    std::string deleteLocalUsageData() override {
        ++deletions;
        return "deleted " + std::to_string(deletions);
    }
    platform::DefaultsStore& defaults() const override { return store; }
    std::shared_ptr<db::KXDB> accountDatabase() const override { return database; }
    std::string machineID() const override { return "m1"; }

private:
    class SurfaceHost final : public UsageSurfaceHost {
    public:
        explicit SurfaceHost(FakeUsageWindowModel& owner)
            : owner_(owner) {}
        bool usageReportingEnabled() const override { return owner_.reporting; }
        std::shared_ptr<UsageCollector> usageCollector() const override { return nullptr; }
        std::optional<UsageStoreWriter> usageStoreWriter() const override { return std::nullopt; }
        DaemonState daemonState() const override { return DaemonState::stopped(); }
        DependencySnapshot dependencies() const override { return {}; }
        platform::DefaultsStore& defaults() const override { return owner_.store; }
        std::shared_ptr<db::KXDB> accountDatabase() const override { return owner_.database; }
        std::optional<std::string> menuBarComputerName() const override { return "desk"; }
        bool isPreviewOrTestProcess() const override { return true; }
        void appendActivity(const std::string& line) override { owner_.activity.push_back(line); }
        void usageDataChanged() override {}

    private:
        FakeUsageWindowModel& owner_;
    };

    SurfaceHost host_;
    std::shared_ptr<UsageSurface> surface_;
};

} // namespace zentrova::app::usagewindowtest
