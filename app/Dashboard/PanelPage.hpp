#pragma once
// The pages of the menu-bar panel, shared by the central model (which keeps the current page), the
// status item and the panel's views.

#include "domain/Localization/ZVLanguage.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zentrova::app {

class PanelPage {
public:
    /// In declaration order; the order is part of the hash.
    enum class Case {
        home,
        sendFiles,
        settings,
        boundPhone,
        fileAccess,
        permissions,
        mirrorExclusions,
        environment,
        agents,
        agentDetail,
        advanced,
        devices,
    };
    /// The display name of an agent by its id (the agent catalog's lookup); it always answers a name.
    using AgentDisplayName = std::function<std::string(std::string_view agentID)>;

    /// The home page.
    PanelPage() = default;
    /// Any page but `agentDetail`, which needs an agent id.
    explicit PanelPage(Case page);
    static PanelPage agentDetail(std::string agentID);

    Case page() const { return case_; }
    /// The agent of an `agentDetail` page; empty for the other pages.
    const std::string& agentID() const { return agentID_; }

    /// The title the page shows in the interface language: the application's text for most pages
    /// ("设置", "Settings"), empty for home, and the agent's display name for an agent's detail page.
    std::string title(const AgentDisplayName& agentDisplayName) const;
    /// The same in `language`.
    std::string title(const AgentDisplayName& agentDisplayName, domain::ZVLanguage language) const;

    /// Equal when the cases are equal and, for agent details, the agent ids are.
    bool operator==(const PanelPage& other) const;
    /// Mixes the case's position in the declaration order and, for agent details, the agent id.
    std::size_t hash() const;

private:
    Case case_ = Case::home;
    std::string agentID_;
};

} // namespace zentrova::app

template <>
struct std::hash<zentrova::app::PanelPage> {
    std::size_t operator()(const zentrova::app::PanelPage& page) const noexcept { return page.hash(); }
};
