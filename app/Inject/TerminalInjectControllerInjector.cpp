#include "app/Inject/TerminalInjectControllerInjector.hpp"

#include "app/Inject/TerminalInjector.hpp"
#include "app/Mirror/ClaudeSessionRegistryReading.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

TerminalInjectControllerInjector::TerminalInjectControllerInjector(
    std::shared_ptr<TerminalInjector> injector, std::shared_ptr<ClaudeSessionRegistryReading> registry)
    : injector_(std::move(injector))
    , registry_(std::move(registry)) {}

Async<TerminalObservation> TerminalInjectControllerInjector::observe(TerminalInjectTarget target) {
    return injector_->observe(std::move(target));
}

Async<bool> TerminalInjectControllerInjector::isOwnQueuedText(TerminalObservation observation) {
    return injector_->isOwnQueuedText(std::move(observation));
}

Async<TerminalInjectOutcome>
TerminalInjectControllerInjector::send(std::string text, TerminalInjectTarget target, bool clearDraft,
                                       std::optional<std::string> resubmitMarker, bool noteRoom) {
    return injector_->send(std::move(text), std::move(target), clearDraft, std::move(resubmitMarker),
                           noteRoom);
}

Async<TerminalInjectOutcome> TerminalInjectControllerInjector::sendReopening(std::string text,
                                                                             TerminalInjectTarget target,
                                                                             bool clearDraft,
                                                                             int startupAttempts) {
    return injector_->sendReopening(std::move(text), std::move(target), clearDraft, startupAttempts);
}

Async<TerminalInjectOutcome> TerminalInjectControllerInjector::answerMenu(kit::TerminalMenuRequest menu,
                                                                          std::optional<std::string> text,
                                                                          TerminalInjectTarget target) {
    return injector_->answerMenu(std::move(menu), std::move(text), std::move(target));
}

Async<TerminalInjectOutcome> TerminalInjectControllerInjector::answerChoice(
    std::string choiceID, std::optional<std::string> step, std::vector<std::string> digits,
    std::optional<std::string> text, bool chat, TerminalInjectTarget target) {
    return injector_->answerChoice(std::move(choiceID), std::move(step), std::move(digits), std::move(text),
                                   chat, std::move(target));
}

Async<TerminalInjectOutcome>
TerminalInjectControllerInjector::choose(std::string digit, std::string label, TerminalInjectTarget target,
                                         std::optional<std::string> expectedScreenHash) {
    return injector_->choose(std::move(digit), std::move(label), std::move(target),
                             std::move(expectedScreenHash));
}

Async<TerminalInjectOutcome> TerminalInjectControllerInjector::interrupt(TerminalInjectTarget target,
                                                                         bool noteRoom) {
    return injector_->interrupt(std::move(target), noteRoom);
}

Async<std::optional<std::string>> TerminalInjectControllerInjector::takeReplacedDraft(std::string sessionId) {
    return injector_->takeReplacedDraft(std::move(sessionId));
}

Async<bool> TerminalInjectControllerInjector::takeUnwrappedReopen(std::string sessionId) {
    return injector_->takeUnwrappedReopen(std::move(sessionId));
}

std::optional<std::map<std::string, ClaudeLiveStatus>> TerminalInjectControllerInjector::sessionStatuses() {
    return registry_ ? registry_->sessionStatuses() : std::nullopt;
}

} // namespace zentrova::app
