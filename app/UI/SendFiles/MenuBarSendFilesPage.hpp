#pragma once
// The send-files page of the menu-bar panel: a zone that opens the file chooser, the rejection
// lines, the files chosen and not yet sent with the pill that sends them, the recent sends (every
// job on its way or finished) with status, progress and per-file buttons, and what
// arrived from the phone with the scan problems and the arrival-notification switch. It draws its
// data and calls its actions; the only state it keeps is whether the inbox list is expanded.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "app/UI/SendFiles/MenuBarSendData.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/Node.hpp"

namespace zentrova::app {

struct MenuBarSendFilesPage {
    static constexpr const char* identifier = "zentrova.menubar.sendfiles";
    static constexpr const char* zoneIdentifier = "zentrova.menubar.sendfiles.zone";
    static constexpr const char* rowIdentifier = "zentrova.menubar.sendfiles.row";
    /// Inbox rows shown while the list is folded.
    static constexpr std::size_t foldedInboxRows = 3;

    MenuBarSendData data{};
    MenuBarSendActions actions{};
    ui::Action onBack{};
    /// Static rendering: a plain symbol stands where each inbox row's menu would be.
    bool snapshot = false;
    ui::ColorScheme scheme = ui::ColorScheme::light;
    /// Whether the inbox list is expanded; false for a page made anew.
    ui::State<bool> showAllInbox{false};

    /// The page's colour roles for its scheme.
    struct Colors {
        ui::Color primaryText, secondaryText, accent, warning, success, failure, rowFill, progressTrack;
    };
    static Colors colors(ui::ColorScheme scheme);
    static ui::Color color(SendStatusLine::Tone tone, const Colors& colors);
    /// The inbox rows shown: all while expanded or when there are at most three, else the first three.
    std::vector<MenuBarInboxRow> shownInbox() const;

    ui::Node body(const ui::Environment& env) const;

private:
    ui::Node dropZone(const Colors& c) const;
    ui::Node recentSection(const Colors& c, const MenuBarPalette& palette) const;
    ui::Node sendRow(const MenuBarSendRow& row, const Colors& c) const;
    static ui::Node progressBar(double fraction, const Colors& c);
    ui::Node inboxSection(const Colors& c, const MenuBarPalette& palette) const;
    ui::Node inboxRow(const MenuBarInboxRow& row, const Colors& c) const;
};

} // namespace zentrova::app
