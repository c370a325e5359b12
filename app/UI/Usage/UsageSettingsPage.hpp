#pragma once
// The settings page of the usage window: usage reporting and project names, one switch per agent,
// the quota sources, the local quota alerts, the deletion of the local usage data and the health of
// each agent's collection. It stores nothing itself: every switch reads and writes through the
// central model, the usage switches' settings rows or the defaults.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "app/UI/Usage/UsagePanelWindowModel.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct UsageSettingsPage {
    static constexpr const char* deletionLineIdentifier = "zentrova.usage.delete-local.done";

    std::shared_ptr<UsagePanelWindowModel> model;
    /// While the delete confirmation is shown.
    ui::State<bool> confirmDelete{false};
    /// The page's copy of the stored quota-alert switch, loaded when its section appears.
    ui::State<bool> quotaAlertsOn{true};
    /// What the last confirmed deletion said, shown under its button.
    ui::State<std::optional<std::string>> deletionLine{};

    ui::Node body(const ui::Environment& env) const;

    /// The agent's switch: its settings row when it says "true" or "false", else the defaults key,
    /// else on.
    bool agentEnabled(const std::string& agentID) const;
    /// Writes only the quota-alert switch, keeping the daily-cost settings.
    void setQuotaAlerts(bool on) const;
    /// Reads the stored quota-alert switch into the page.
    void loadQuotaAlerts() const;

private:
    ui::Node group(const std::string& title, std::vector<ui::Node> rows, const MenuBarPalette& palette) const;
    static ui::Node toggleRow(const std::string& title, std::optional<std::string> caption,
                              ui::Binding<bool> isOn, const MenuBarPalette& palette,
                              const std::string& identifier);
    ui::Node healthRows(const MenuBarPalette& palette) const;
};

} // namespace zentrova::app
