#pragma once
// The status views of the sessions window: a row of the list (robot, title, status line), the status
// dot of that line and the status pill of the conversation header. Plain values built for every draw.

#include "app/SessionsWindow/SessionItem.hpp"
#include "app/UI/Kit/MenuBarPalette.hpp"
#include "app/UI/Robot/AgentBotMark.hpp"
#include "domain/Localization/AppCalendar.hpp"
#include "platform/ui/Views.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {

struct SessionStatusDot {
    SessionStatus status;
    MenuBarPalette palette;

    /// The colour of a status shared by the dot and the pill.
    static ui::Color color(const SessionStatus& status, const MenuBarPalette& palette);
    ui::Node body(const ui::Environment& env) const;
};

struct SessionStatusPill {
    SessionStatus status;
    std::string label;
    MenuBarPalette palette;

    ui::Node body(const ui::Environment& env) const;
};

/// What a robot of the window keeps while its row or header is on screen: its place in the shared
/// animation budget and the look it showed last (so a change to a one-shot plays it once).
struct SessionRobotHold {
    AgentBotMarkState mark;
    AgentBotLook shown = AgentBotLook::idle;
    AgentBotPlacement placement = AgentBotPlacement::row;
    /// Between the mark's appear and disappear.
    bool onScreen = false;
};

/// The robots of one sessions window by row identity; lives as long as the window. When the budget
/// gives a place back, the window's shown robots that wait for one claim again, and the window is
/// asked to draw again if one got it. Main queue only.
class SessionRobotHolds : public std::enable_shared_from_this<SessionRobotHolds> {
public:
    explicit SessionRobotHolds(std::function<void()> redraw = {},
                               AgentBotBudget& budget = AgentBotBudget::shared());
    SessionRobotHolds(const SessionRobotHolds&) = delete;
    SessionRobotHolds& operator=(const SessionRobotHolds&) = delete;
    ~SessionRobotHolds();

    /// The hold of `key`, made on first use. Holds that nobody shows and that hold no place are
    /// forgotten once there are many, so a long-lived window does not collect every session it saw.
    std::shared_ptr<SessionRobotHold> hold(const std::string& key);

private:
    void placeGivenBack();

    std::function<void()> redraw_;
    AgentBotBudget& budget_;
    std::optional<std::uint64_t> listener_;
    std::map<std::string, std::shared_ptr<SessionRobotHold>> holds_;
    /// The count at which unused holds are swept next: twice what a sweep left, so that a list of
    /// thousands of rows does not sweep at every row.
    std::size_t sweepAt_ = 1024;
};

struct SessionRowView {
    static constexpr const char* identifierPrefix = "zentrova.sessions.row.";
    /// The status is derived again at this period, so a quiet running row turns possibly stuck.
    static constexpr std::chrono::milliseconds statusPeriod{60'000};

    SessionItem item;
    MenuBarPalette palette;
    /// When the list built the row: the robot look and the relative time are taken against it.
    SessionItem::Date now;
    /// What the robot may show; read by the window once, not for every row.
    AgentBotConditions robot{};
    /// The row's kept robot; without one the row shows a still robot.
    std::shared_ptr<SessionRobotHold> robotHold{};
    /// The calendar the relative time is told in, read once for a whole list (finding the system's
    /// time zone is slow); the system's when none.
    std::optional<domain::AppCalendar> calendar{};

    /// The colour of the status word in a row (done reads as secondary text there).
    static ui::Color statusColor(const SessionStatus& status, const MenuBarPalette& palette);
    ui::Node rowContent(const SessionStatus& status) const;
    ui::Node body(const ui::Environment& env) const;
};

/// `view`, a robot showing `look`, keeping its place through `hold`: it claims a place of the budget
/// when shown, gives it back when it goes and passes a change of look on (a one-shot plays once).
/// Every owner of waiting robots (the sessions window, the dashboard's agents card) uses this.
ui::Node holdRobotPlace(ui::Node view, const std::shared_ptr<SessionRobotHold>& hold, AgentBotLook look,
                        AgentBotPlacement placement);

/// The robot of a row or header. With a hold it claims a place of the animation budget while it is
/// on screen and moves once it has one; without a hold, or while it waits for a place, it is a still
/// frame.
ui::Node sessionRobotMark(const SessionItem& item, SessionItem::Date now, double size,
                          AgentBotPlacement placement, const MenuBarPalette& palette,
                          const AgentBotConditions& conditions,
                          const std::shared_ptr<SessionRobotHold>& hold = nullptr);

} // namespace zentrova::app
