#pragma once
// The usage window: a fixed 180-point sidebar of the two pages with this computer's name beneath,
// and the detail column, whose top row holds the staleness line, the CSV export and the refresh
// (the Qt host has no native toolbar), above the scrolling page. The view state of the pages lives
// here, for as long as the window does.

#include "app/UI/Usage/UsagePanelWindowModel.hpp"
#include "app/UI/Usage/UsageSettingsPage.hpp"
#include "app/UI/Usage/UsageUsagePage.hpp"
#include "platform/ui/Node.hpp"

#include <memory>

namespace zentrova::app {

struct UsagePanelWindowView {
    static constexpr double sidebarWidth = 180;

    std::shared_ptr<UsagePanelWindowModel> model;
    UsageUsagePage usagePage;
    UsageSettingsPage settingsPage;

    explicit UsagePanelWindowView(std::shared_ptr<UsagePanelWindowModel> windowModel)
        : model(std::move(windowModel))
        , usagePage{model}
        , settingsPage{model} {}

    ui::Node body(const ui::Environment& env) const;
    /// The window's title: the page's.
    std::string title() const;
    /// The staleness line: "数据较旧 · " before the data's update text when it is stale.
    static std::string stalenessLine(const kit::UsagePanelData& data);

private:
    ui::Node sidebar(const MenuBarPalette& palette) const;
    ui::Node toolbar(const MenuBarPalette& palette) const;
};

} // namespace zentrova::app
