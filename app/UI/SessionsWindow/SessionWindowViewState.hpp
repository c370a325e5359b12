#pragma once
// The state a sessions window keeps for as long as it lives (shared by the view's parts).

#include "app/Observation/ModelObservation.hpp"
#include "app/UI/SessionsWindow/SessionRowView.hpp"
#include "app/UI/SessionsWindow/SessionWindowView.hpp"

#include <cstdint>

namespace zentrova::app {

struct SessionWindowView::State {
    /// Follows the changes of `model` until the state goes.
    explicit State(const std::shared_ptr<SessionsWindowModel>& model);
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();

    Options options;
    SessionWindowScroll reading;
    std::optional<DisplayedAccountReply> visibleReply;
    bool confirmsEmptyTrash = false;
    bool editingDraft = false;
    std::shared_ptr<ui::ScrollProxy> scroll = std::make_shared<ui::ScrollProxy>();
    /// The transcript's visible height and the bottom edge of its content, as last reported.
    double viewportHeight = 0;
    std::optional<double> tailY;
    /// The selection of the latest build (none before the first), to tell a typed draft from one
    /// loaded with a new selection.
    std::optional<std::optional<std::string>> draftSelection;
    /// The environment of the latest build: its appearance and the window's state.
    ui::Environment environment;
    /// The robots of the rows and the header, kept while they are shown.
    std::shared_ptr<SessionRobotHolds> robots;

    /// Counts the model's changes (of any of its properties), so that what a build derives from the
    /// model at some cost is kept between builds while the model stays as it was.
    std::shared_ptr<std::uint64_t> modelChanges = std::make_shared<std::uint64_t>(0);
    std::weak_ptr<SessionsWindowModel> observed;
    std::optional<ObservationRegistrar::Token> observer;
    /// The selected row as displayed, after this many model changes.
    std::optional<std::pair<std::uint64_t, std::optional<SessionItem>>> selected;
    /// The list column's groups and background rows, as derived in the `minute` of the build (the
    /// rows' statuses move on with the time); `stale` turns true at the first change of a model
    /// property the derivation read.
    struct ListRows {
        std::shared_ptr<bool> stale;
        std::chrono::system_clock::time_point minute;
        std::shared_ptr<const ListContent> content;
    };
    std::optional<ListRows> listRows;
    /// The transcript's rows, as made for the model's state, the appearance and the working line.
    struct TranscriptRows {
        std::uint64_t changes = 0;
        bool dark = false;
        bool working = false;
        std::shared_ptr<const ui::RowSource> rows;
        std::optional<SessionWindowMessage> last;
    };
    std::optional<TranscriptRows> transcriptRows;

    /// The time the pane is drawn for: the host's clock at this build.
    SessionItem::Date now() const {
        return environment.now == SessionItem::Date{} ? std::chrono::system_clock::now() : environment.now;
    }
};

/// Starts a task of the window on the main queue; it is not cancelled when the window closes, and a
/// failure is the model's to show.
inline void startSessionWindowTask(const platform::Executor& executor,
                                   std::function<platform::Async<void>()> body) {
    platform::Runtime::spawn(executor, std::move(body), [](std::exception_ptr) {});
}

} // namespace zentrova::app
