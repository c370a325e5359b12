#pragma once
// The bottom row of the panel on the first-run screens: the login-item switch as a text button, the
// more menu (permissions, environment check, usage reporting, terminal-mirror exclusions, daemon
// control, unbinding) and quit. It keeps no state of its own; everything follows the model.

#include "app/UI/Kit/PanelConfirm.hpp"
#include "app/UI/Panel/ZentrovaPanelViewModel.hpp"
#include "platform/ui/MenuItem.hpp"
#include "platform/ui/Node.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zentrova::app {

struct PanelFooterView {
    static constexpr const char* identifier = "zentrova.panel.footer";
    static constexpr const char* loginItemIdentifier = "zentrova.panel.footer.login-item";
    static constexpr const char* moreMenuIdentifier = "zentrova.panel.footer.more";
    static constexpr const char* quitIdentifier = "zentrova.panel.footer.quit";

    std::shared_ptr<PanelShellModel> model;
    ui::Action onOpenOnboarding{};
    /// Asks the panel for a confirmation (the unbind item).
    std::function<void(PanelConfirm)> requestConfirm{};
    ui::Action onQuit{};

    static std::string loginTitle(const LoginItemStatus& status);
    static std::string loginText(const LoginItemStatus& status);
    /// The login-item button's press.
    void pressLoginItem() const;
    /// The more menu's items for the model's state now, in order.
    std::vector<ui::MenuItem> moreMenuItems() const;

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
