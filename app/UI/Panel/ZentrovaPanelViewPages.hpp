#pragma once
// The pages and first-run screens the panel shell routes to, as one small factory: the shell decides
// which shows and what its callbacks do, the factory builds the view. The application's factory
// (app/AppMain/ShellViews) builds the real pages; tests give one that records the callbacks.

#include "app/Dashboard/PanelPage.hpp"
#include "app/UI/Kit/PanelConfirm.hpp"
#include "platform/ui/Node.hpp"

#include <functional>

namespace zentrova::app {

/// The home page's ways out.
struct PanelHomeActions {
    ui::Action sendFiles;
    ui::Action settings;
    ui::Action openSessions;
    ui::Action openUsagePanel;
    ui::Action logoutAccount;
};

/// Asks the panel to confirm an action before it runs it.
using PanelConfirmRequest = std::function<void(PanelConfirm)>;

class PanelPageViews {
public:
    virtual ~PanelPageViews() = default;

    // Dashboard pages.
    virtual ui::Node home(const PanelHomeActions& actions) const = 0;
    virtual ui::Node sendFiles() const = 0;
    virtual ui::Node settings(ui::Action onOpenOnboarding, PanelConfirmRequest confirm) const = 0;
    /// Every other page: the settings' sub-pages.
    virtual ui::Node subPage(const PanelPage& page, ui::Action onOpenOnboarding,
                             PanelConfirmRequest confirm) const = 0;

    // First-run screens.
    /// `unbindRequested` reads true while the unbind confirmation is asked; setting it asks for it.
    virtual ui::Node statusScreen(ui::Binding<bool> unbindRequested) const = 0;
    virtual ui::Node environmentCheck(ui::Action onRepair, ui::Action onShowAgents) const = 0;
    virtual ui::Node setupScreen(ui::Action onBack) const = 0;
    virtual ui::Node permissionsScreen(ui::Action onBack) const = 0;

    /// The square brand mark of the header, `size` points on a side.
    virtual ui::Node brandTile(double size) const = 0;
};

} // namespace zentrova::app
