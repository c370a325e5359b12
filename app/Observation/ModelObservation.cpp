#include "app/Observation/ModelObservation.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace zentrova::app {

struct ObservationRegistrar::State {
    struct Scope {
        std::set<const void*> reads;
        std::function<void()> onChange;
    };
    // Scopes being recorded now (innermost last) and scopes waiting for a change.
    std::vector<std::shared_ptr<Scope>> recording;
    std::vector<std::shared_ptr<Scope>> waiting;
    std::map<Token, std::function<void()>> observers;
    Token nextToken = 1;
};

ObservationRegistrar::ObservationRegistrar()
    : state_(std::make_unique<State>()) {}

ObservationRegistrar::~ObservationRegistrar() = default;

void ObservationRegistrar::track(const std::function<void()>& body, std::function<void()> onChange) {
    auto scope = std::make_shared<State::Scope>();
    scope->onChange = std::move(onChange);
    state_->recording.push_back(scope);
    struct Pop {
        State& state;
        ~Pop() { state.recording.pop_back(); }
    } pop{*state_};
    body();
    if (!scope->reads.empty())
        state_->waiting.push_back(scope);
}

ObservationRegistrar::Token ObservationRegistrar::observe(std::function<void()> onChange) {
    Token token = state_->nextToken++;
    state_->observers.emplace(token, std::move(onChange));
    return token;
}

void ObservationRegistrar::cancel(Token token) {
    state_->observers.erase(token);
}

void ObservationRegistrar::didRead(const void* property) {
    for (auto& scope : state_->recording)
        scope->reads.insert(property);
}

void ObservationRegistrar::didChange(const void* property) {
    std::vector<std::shared_ptr<State::Scope>> fired;
    auto& waiting = state_->waiting;
    auto firstFired = std::stable_partition(
        waiting.begin(), waiting.end(), [&](const auto& scope) { return !scope->reads.contains(property); });
    fired.assign(firstFired, waiting.end());
    waiting.erase(firstFired, waiting.end());
    for (auto& scope : fired)
        if (scope->onChange)
            scope->onChange();
    // A copy: an observer may cancel itself or add another.
    std::vector<std::function<void()>> observers;
    observers.reserve(state_->observers.size());
    for (auto& [token, onChange] : state_->observers)
        observers.push_back(onChange);
    for (auto& onChange : observers)
        if (onChange)
            onChange();
}

} // namespace zentrova::app
