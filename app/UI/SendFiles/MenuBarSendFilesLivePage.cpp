/*
 * Joins the send-files page to the model: each body call takes a new snapshot and new actions from
 * the model's controllers, then draws them in the environment's colour scheme.
 */
#include "app/UI/SendFiles/MenuBarSendFilesLivePage.hpp"

namespace zentrova::app {

PanelPage MenuBarSendFilesLivePage::parent(const PanelPage& page) {
    using Case = PanelPage::Case;
    switch (page.page()) {
    case Case::home:
    case Case::sendFiles:
    case Case::settings:
        return PanelPage(Case::home);
    case Case::agentDetail:
        return PanelPage(Case::agents);
    default:
        return PanelPage(Case::settings);
    }
}

MenuBarSendFilesPage MenuBarSendFilesLivePage::page(std::chrono::system_clock::time_point now) const {
    MenuBarSendFilesPage out;
    const auto sender = model ? model->phoneSender() : nullptr;
    const auto inbox = model ? model->phoneInbox() : nullptr;
    // Without a model this is true, so the status lines are worded as for a signed-in phone.
    out.data = MenuBarSendData::live(sender, inbox, now, !(model && model->noPhoneSignedIn()));
    // The callbacks hold the model weakly, so a page left on screen does not keep it alive.
    auto weakModel = std::weak_ptr<SendFilesModel>(model);
    out.actions = MenuBarSendData::actions(
        sender, inbox,
        [weakModel] {
            if (auto m = weakModel.lock())
                m->authorizeFileAccess();
        },
        main, clipboard);
    // The parent is worked out at the click, from the page the model shows then.
    out.onBack = [weakModel] {
        if (auto m = weakModel.lock())
            m->setPanelPage(parent(m->panelPage()));
    };
    out.snapshot = false;
    out.showAllInbox = showAllInbox;
    return out;
}

ui::Node MenuBarSendFilesLivePage::body(const ui::Environment& env) const {
    auto shown = page();
    shown.scheme = env.colorScheme;
    return shown.body(env);
}

} // namespace zentrova::app
