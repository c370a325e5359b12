/*
 * Draws a session's row with its robot, status dot and status word, and manages which robots may
 * move. A row's robot has a hold, found by key and kept across redraws, whose mark claims a place
 * from a shared budget when the view appears and gives it up when it disappears. When the budget
 * reports a change, holds on screen without a place try again, and a redraw is posted if one
 * succeeds. Robots that have not been granted a place or arrived are drawn as still frames from a
 * shared cache.
 */
#include "app/UI/SessionsWindow/SessionRowView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/SessionsWindow/SessionTimeText.hpp"
#include "app/UI/Kit/SessionWindowColors.hpp"
#include "app/UI/Robot/SessionItemBotLook.hpp"
#include "domain/Localization/AppCalendar.hpp"

#include <map>
#include <string>

namespace zentrova::app {

using namespace ui;
using Case = SessionStatus::Case;

// Waiting, failed and possibly stuck share the warning colour, so the dot alone does not tell them
// apart; the label beside it does.
Color SessionStatusDot::color(const SessionStatus& status, const MenuBarPalette& palette) {
    const auto& c = SessionWindowColors::of(palette);
    switch (status.value) {
    case Case::running:
        return c.accent;
    case Case::done:
        return c.success;
    case Case::idle:
    case Case::offline:
        return c.secondaryText;
    case Case::waiting:
    case Case::failed:
    case Case::possiblyStuck:
        return c.warning;
    }
    return c.secondaryText;
}

Node SessionStatusDot::body(const Environment&) const {
    return Circle().fill(color(status, palette)).frame(7, 7).accessibilityHidden(true);
}

Node SessionStatusPill::body(const Environment&) const {
    const Color tint = SessionStatusDot::color(status, palette);
    return Text(label)
        .font(11, FontWeight::medium)
        .foreground(tint)
        .padding({3, 8, 3, 8})
        .background(Capsule().fill(tint.opacity(palette.dark ? 0.22 : 0.14)));
}

Color SessionRowView::statusColor(const SessionStatus& status, const MenuBarPalette& palette) {
    // Only the word is toned down for a finished session; its dot keeps the success colour, as it
    // asks SessionStatusDot directly.
    if (status.value == Case::done)
        return SessionWindowColors::of(palette).secondaryText;
    return SessionStatusDot::color(status, palette);
}

SessionRobotHolds::SessionRobotHolds(std::function<void()> redraw, AgentBotBudget& budget)
    : redraw_(std::move(redraw))
    , budget_(budget) {}

// The listener captures a bare this, so it must be removed before the object goes. It is absent if
// hold was not called.
SessionRobotHolds::~SessionRobotHolds() {
    if (listener_)
        budget_.removeGenerationListener(*listener_);
}

// Offers the place to holds that are on screen and have none. However many gain one, a single
// redraw is posted; the weak pointer lets it lapse if this object is gone by then.
void SessionRobotHolds::placeGivenBack() {
    bool moved = false;
    for (const auto& [key, hold] : holds_) {
        if (!hold->onScreen || hold->mark.granted())
            continue;
        hold->mark.generationChanged(hold->shown, hold->placement);
        moved = moved || hold->mark.granted();
    }
    // The place may be given back while the host takes a row away: draw again afterwards.
    if (moved && redraw_)
        budget_.queue().post([weak = weak_from_this()] {
            if (auto holds = weak.lock(); holds && holds->redraw_)
                holds->redraw_();
        });
}

// The same key returns the same hold, so a mark's state survives the rebuilding of its row. The
// budget listener is added on the first call, when there is first something to notify.
std::shared_ptr<SessionRobotHold> SessionRobotHolds::hold(const std::string& key) {
    if (!listener_)
        listener_ = budget_.addGenerationListener([this] { placeGivenBack(); });
    if (auto found = holds_.find(key); found != holds_.end())
        return found->second;
    if (holds_.size() >= sweepAt_) {
        // A use count of one means that no view or caller shares the hold. One whose mark still
        // has a place is kept even then.
        std::erase_if(holds_, [](const auto& entry) {
            return entry.second.use_count() == 1 && !entry.second->mark.granted();
        });
        // Doubling the limit keeps sweeps rare as the map grows: 300 holds left set it to 1024,
        // 800 left set it to 1600.
        sweepAt_ = std::max<std::size_t>(1024, 2 * holds_.size());
    }
    return holds_.emplace(key, std::make_shared<SessionRobotHold>()).first->second;
}

Node sessionRobotMark(const SessionItem& item, SessionItem::Date now, double size,
                      AgentBotPlacement placement, const MenuBarPalette& palette,
                      const AgentBotConditions& conditions, const std::shared_ptr<SessionRobotHold>& hold) {
    // A mark that never claims a place of the budget shows the still frame; one state serves all
    // and lives as long as the process (its slot must never be released late at exit).
    static const AgentBotMarkState* const stillState = new AgentBotMarkState();
    AgentBotMark mark;
    mark.id = item.agentId;
    mark.name = item.agentName;
    mark.size = size;
    mark.look = botLook(item, now);
    mark.ground = palette.dark ? AgentBotGround::dark : AgentBotGround::light;
    mark.placement = placement;
    mark.animated = true;
    Node view;
    // A granted or arrived mark is drawn from its own state and bypasses the cache, whose pictures
    // are shared between rows.
    if (hold && (hold->mark.granted() || hold->mark.arrived())) {
        view = mark.view(hold->mark, conditions);
    } else {
        // A list builds every row at every redraw, and a mark's picture is painted when it is made:
        // still marks that look alike are made once. Main queue only, like every view.
        static std::map<std::string, Node> made;
        // Whatever varies the still picture must be part of this key, or one row would show
        // another's robot. The separator keeps id "a" with name "bc" apart from id "ab" with name
        // "c".
        std::string key = mark.id + '\x1f' + mark.name + '\x1f' + std::to_string(size) + '\x1f' +
                          std::to_string(static_cast<int>(mark.look)) + '\x1f' + (palette.dark ? "d" : "l") +
                          (placement == AgentBotPlacement::header ? "h" : "r") +
                          std::to_string(conditions.displayScale) + (conditions.enabled ? "e" : "-") +
                          (conditions.reduceMotion ? "m" : "-");
        if (auto found = made.find(key); found != made.end()) {
            view = found->second;
        } else {
            // Bounds the cache: at 512 pictures it is emptied and refilled as rows are drawn.
            if (made.size() >= 512)
                made.clear();
            view = mark.view(*stillState, conditions);
            made.emplace(std::move(key), view);
        }
    }
    // Without a hold the view gets no handlers and so claims no place. The handlers are added
    // after caching, so a cached picture does not keep a hold alive.
    if (!hold)
        return view;
    return holdRobotPlace(std::move(view), hold, mark.look, placement);
}

Node holdRobotPlace(Node view, const std::shared_ptr<SessionRobotHold>& hold, AgentBotLook look,
                    AgentBotPlacement placement) {
    // The host builds the view again after a claim, which then shows the moving robot.
    return std::move(view)
        .onAppear([hold, look, placement] {
            // These fields are set before the claim because placeGivenBack reads them to claim
            // again later.
            hold->shown = look;
            hold->placement = placement;
            hold->onScreen = true;
            hold->mark.appear(look, placement);
        })
        .onDisappear([hold] {
            // Cleared before the mark gives up its place; otherwise placeGivenBack, if called
            // during that step, could hand the place back to this departing row.
            hold->onScreen = false;
            hold->mark.disappear();
        })
        .onChange(std::to_string(static_cast<int>(look)), [hold, look, placement] {
            // The old look is read before it is overwritten, since the mark needs both ends of the
            // change.
            const AgentBotLook from = hold->shown;
            hold->shown = look;
            hold->mark.lookChanged(from, look, placement);
        });
}

Node SessionRowView::rowContent(const SessionStatus& status) const {
    const auto& c = SessionWindowColors::of(palette);
    return HStack(VerticalAlignment::center, 8,
                  {
                      sessionRobotMark(item, now, 24, AgentBotPlacement::row, palette, robot, robotHold),
                      VStack(HorizontalAlignment::leading, 2,
                             {
                                 Text(item.title)
                                     .font(12, FontWeight::medium)
                                     .foreground(c.primaryText)
                                     .lineLimit(1),
                                 HStack(VerticalAlignment::center, 4,
                                        {
                                            Node(SessionStatusDot{status, palette}),
                                            Text(item.statusLabel(status))
                                                .font(11)
                                                .foreground(statusColor(status, palette)),
                                            Text(AppResources::tr("·")).font(10).foreground(c.secondaryText),
                                            Text(SessionTimeText::relative(
                                                     item.lastActivity, now,
                                                     calendar ? *calendar : domain::AppCalendar::current()))
                                                .font(10)
                                                .foreground(c.secondaryText),
                                        }),
                             }),
                      Spacer(0),
                  })
        .padding({4, 0, 4, 0})
        // The whole row, spacer included, takes the click.
        .background(Rectangle().fill(Color::clear()))
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityIdentifier(identifierPrefix + item.id);
}

Node SessionRowView::body(const Environment&) const {
    // The row is copied into the closure, which runs again after this call has returned. A tick
    // renews the status, while the robot's look and the relative time stay tied to now until the
    // list builds the row again.
    return TimelineView(statusPeriod, [row = *this](std::chrono::system_clock::time_point tick) {
        return row.rowContent(row.item.displayStatus(tick));
    });
}

} // namespace zentrova::app
