#pragma once
// The status views of the sessions window: a row of the list (robot, title, status line), the status
// dot of that line and the status pill of the conversation header. Plain values built for every draw.

#include "app/Sessions/MacSessionItem.hpp"
#include "app/UI/MenuBarPalette.hpp"
#include "app/UI/Robot/AgentBotMark.hpp"
#include "platform/ui/Views.hpp"

#include <chrono>
#include <string>

namespace zentrova::app {

struct SessionStatusDot {
    MacSessionStatus status;
    MenuBarPalette palette;

    /// The colour of a status shared by the dot and the pill.
    static ui::Color color(const MacSessionStatus& status, const MenuBarPalette& palette);
    ui::Node body(const ui::Environment& env) const;
};

struct SessionStatusPill {
    MacSessionStatus status;
    std::string label;
    MenuBarPalette palette;

    ui::Node body(const ui::Environment& env) const;
};

struct SessionRowView {
    static constexpr const char* identifierPrefix = "zentrova.sessions.row.";
    /// The status is derived again at this period, so a quiet running row turns possibly stuck.
    static constexpr std::chrono::milliseconds statusPeriod{60'000};

    MacSessionItem item;
    MenuBarPalette palette;
    /// When the list built the row: the robot look and the relative time are taken against it.
    MacSessionItem::Date now;
    /// What the robot may show; read by the window once, not for every row.
    AgentBotConditions robot{};

    /// The colour of the status word in a row (done reads as secondary text there).
    static ui::Color statusColor(const MacSessionStatus& status, const MenuBarPalette& palette);
    ui::Node rowContent(const MacSessionStatus& status) const;
    ui::Node body(const ui::Environment& env) const;
};

/// The robot of a row or header as a still frame (the animated robot needs a hosted widget).
ui::Node sessionRobotMark(const MacSessionItem& item, MacSessionItem::Date now, double size,
                          AgentBotPlacement placement, const MenuBarPalette& palette,
                          const AgentBotConditions& conditions);

} // namespace zentrova::app
