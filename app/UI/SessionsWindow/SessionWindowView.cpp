/*
 * Turns the model's current values into one tree per draw and keeps between draws what a fresh
 * tree would lose. body() stores the environment in the shared state first, because palette(),
 * colors() and the column builders read it from there. The model's change notices only raise a
 * counter, and selectedItem() uses that counter to tell whether its kept answer still holds. Draft
 * edits and the closing of the window go back to the model through closures that own a share of
 * it.
 */
#include "app/UI/SessionsWindow/SessionWindowView.hpp"

#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "app/UI/Kit/SessionWindowColors.hpp"
#include "app/UI/SessionsWindow/SessionWindowViewState.hpp"

#include <stdexcept>

namespace zentrova::app {

using namespace ui;

SessionWindowView::State::State(const std::shared_ptr<SessionsWindowModel>& model)
    : observed(model) {
    // Captures the counter's pointer, not `this`, so the callback never reaches into the State
    // itself.
    observer = model->registrar().observe([changes = modelChanges] { ++*changes; });
}

// The model is held weakly, so it may be gone already; then there is no registrar left to cancel
// with.
SessionWindowView::State::~State() {
    if (auto model = observed.lock(); model && observer)
        model->registrar().cancel(*observer);
}

// `state_` is built from the member `model_`, since the parameter has been moved from by then.
// This relies on `model_` being declared before `state_`.
SessionWindowView::SessionWindowView(std::shared_ptr<SessionsWindowModel> model, Options options)
    : model_(std::move(model))
    , state_(std::make_shared<State>(model_)) {
    // A throw here still destroys `state_`, whose destructor cancels the observer it has just
    // registered.
    if (options.sleeper == nullptr)
        throw std::invalid_argument("the sessions window needs a sleeper");
    // Must come before the next line, which moves `options` and its `redraw` away.
    state_->robots = std::make_shared<SessionRobotHolds>(options.redraw);
    state_->options = std::move(options);
}

const SessionWindowScroll& SessionWindowView::reading() const {
    return state_->reading;
}
const std::optional<DisplayedAccountReply>& SessionWindowView::visibleReply() const {
    return state_->visibleReply;
}
bool SessionWindowView::confirmsEmptyTrash() const {
    return state_->confirmsEmptyTrash;
}
bool SessionWindowView::editingDraft() const {
    return state_->editingDraft;
}
const ScrollProxy& SessionWindowView::transcriptScroll() const {
    return *state_->scroll;
}

MenuBarPalette SessionWindowView::palette() const {
    return MenuBarPalette::forEnvironment(state_->environment);
}

const SessionWindowColors& SessionWindowView::colors() const {
    return SessionWindowColors::of(palette());
}

std::optional<SessionItem> SessionWindowView::selectedItem() const {
    // Found once while the model stays as it was (three parts of each build ask for it).
    const std::uint64_t changes = *state_->modelChanges;
    // Counter 7 at the first lookup serves later calls at 7; a notice makes it 8 and forces a new
    // lookup. "Nothing selected" is kept too.
    if (state_->selected && state_->selected->first == changes)
        return state_->selected->second;
    std::optional<SessionItem> found = model_->displayedSelection();
    state_->selected.emplace(changes, found);
    return found;
}

Node SessionWindowView::body(const Environment& env) const {
    state_->environment = env;
    state_->options.robot.reduceMotion = env.reduceMotion;
    state_->options.robot.displayScale = env.displayScale;
    const auto& c = colors();
    FlexFrame list;
    list.width = listWidth;
    list.maxHeight = infinity;
    FlexFrame rest;
    rest.maxWidth = infinity;
    rest.maxHeight = infinity;
    FlexFrame window;
    window.minWidth = minimumWidth;
    window.minHeight = minimumHeight;
    window.maxWidth = infinity;
    window.maxHeight = infinity;
    auto model = model_;
    // A draft that changes with the selection is the newly selected row's stored draft, loaded,
    // not typed: only a change under the same selection is the user's.
    std::optional<std::string> selection = model_->selectedID();
    // False on the first build, when no selection is stored. Going from A to B gives false, and
    // the next build under B gives true.
    const bool typedChange = state_->draftSelection && *state_->draftSelection == selection;
    // Stored only after the comparison; the other way round, a loaded draft would pass for a typed
    // one.
    state_->draftSelection = std::move(selection);
    // The columns are moved in: a braced list would copy both whole trees.
    std::vector<Node> columns;
    columns.reserve(3);
    columns.push_back(sidebar()
                          .frame(list)
                          .background(Rectangle().fill(c.sidebarTint))
                          .accessibilityIdentifier("zentrova.sessions.sidebar"));
    columns.push_back(Divider());
    columns.push_back(detail()
                          .frame(rest)
                          .background(Rectangle().fill(c.windowBackground))
                          .accessibilityIdentifier("zentrova.sessions.detail"));
    return HStack(VerticalAlignment::center, 0, std::move(columns))
        .frame(window)
        .background(Rectangle().fill(c.windowBackground))
        .onChange(model_->draft(),
                  [model, typedChange] {
                      if (typedChange)
                          model->draftDidChange();
                  })
        .onDisappear([model] { model->flushDraft(); });
}

} // namespace zentrova::app
