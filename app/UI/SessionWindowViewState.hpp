#pragma once
// The state a sessions window keeps for as long as it lives (shared by the view's parts).

#include "app/UI/SessionRowView.hpp"
#include "app/UI/SessionWindowView.hpp"

namespace zentrova::app {

struct SessionWindowView::State {
    Options options;
    SessionWindowScroll reading;
    std::optional<DisplayedAccountReply> visibleReply;
    bool confirmsEmptyTrash = false;
    bool editingDraft = false;
    std::shared_ptr<ui::ScrollProxy> scroll = std::make_shared<ui::ScrollProxy>();
    /// The transcript's visible height and the bottom edge of its content, as last reported.
    double viewportHeight = 0;
    std::optional<double> tailY;
    /// The environment of the latest build: its appearance and the window's state.
    ui::Environment environment;
    /// The robots of the rows and the header, kept while they are shown.
    std::shared_ptr<SessionRobotHolds> robots;

    /// The time the pane is drawn for: the host's clock at this build.
    MacSessionItem::Date now() const {
        return environment.now == MacSessionItem::Date{} ? std::chrono::system_clock::now() : environment.now;
    }
};

/// Starts a task of the window on the main queue; it is not cancelled when the window closes, and a
/// failure is the model's to show.
inline void startSessionWindowTask(const platform::Executor& executor,
                                   std::function<platform::Async<void>()> body) {
    platform::Runtime::spawn(executor, std::move(body), [](std::exception_ptr) {});
}

} // namespace zentrova::app
