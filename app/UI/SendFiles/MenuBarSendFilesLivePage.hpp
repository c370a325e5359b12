#pragma once
// The send-files page bound to the central model: its data and actions come from the model's two
// phone-file controllers at every redraw; back leads to the parent page.

#include "app/UI/SendFiles/MenuBarSendFilesPage.hpp"
#include "app/UI/SendFiles/SendFilesModel.hpp"

namespace zentrova::app {

struct MenuBarSendFilesLivePage {
    std::shared_ptr<SendFilesModel> model;
    platform::Executor main;
    std::shared_ptr<ui::Clipboard> clipboard;
    /// Kept across redraws of the same page view.
    ui::State<bool> showAllInbox{false};

    /// The page a page's back button leads to.
    static PanelPage parent(const PanelPage& page);
    MenuBarSendFilesPage
    page(std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;
    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
