// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalInjectServiceInjectorAdapter.hpp"

#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Sessions/ClaudeSessionRegistryReading.hpp"

namespace zentrova::app {

using platform::Async;

TerminalInjectServiceInjectorAdapter::TerminalInjectServiceInjectorAdapter(
    std::shared_ptr<TerminalInjector> injector, std::shared_ptr<ClaudeSessionRegistryReading> registry)
    : injector_(std::move(injector))
    , registry_(std::move(registry)) {}

Async<TerminalObservation> TerminalInjectServiceInjectorAdapter::observe(TerminalInjectTarget target) {
    auto call = injector_->observe(std::move(target));
    co_return co_await std::move(call);
}

Async<TerminalInjectOutcome>
TerminalInjectServiceInjectorAdapter::lookForDelivered(std::string text, TerminalInjectTarget target) {
    const TerminalAgent agent = target.agent;
    auto looking = injector_->observe(std::move(target));
    const auto seen = co_await std::move(looking);
    co_return TerminalInjector::deliveredOnScreen(seen, text, agent);
}

Async<bool> TerminalInjectServiceInjectorAdapter::isOwnQueuedText(TerminalObservation observation) {
    auto call = injector_->isOwnQueuedText(std::move(observation));
    co_return co_await std::move(call);
}

Async<TerminalInjectOutcome>
TerminalInjectServiceInjectorAdapter::send(std::string text, TerminalInjectTarget target, bool clearDraft,
                                           std::optional<std::string> resubmitMarker, bool noteRoom) {
    auto call =
        injector_->send(std::move(text), std::move(target), clearDraft, std::move(resubmitMarker), noteRoom);
    co_return co_await std::move(call);
}

Async<TerminalInjectOutcome> TerminalInjectServiceInjectorAdapter::sendReopening(std::string text,
                                                                                 TerminalInjectTarget target,
                                                                                 bool clearDraft,
                                                                                 int startupAttempts) {
    auto call = injector_->sendReopening(std::move(text), std::move(target), clearDraft, startupAttempts);
    co_return co_await std::move(call);
}

Async<TerminalInjectOutcome> TerminalInjectServiceInjectorAdapter::answerMenu(kit::TerminalMenuRequest menu,
                                                                              std::optional<std::string> text,
                                                                              TerminalInjectTarget target) {
    auto call = injector_->answerMenu(std::move(menu), std::move(text), std::move(target));
    co_return co_await std::move(call);
}

Async<TerminalInjectOutcome> TerminalInjectServiceInjectorAdapter::answerChoice(
    std::string choiceID, std::optional<std::string> step, std::vector<std::string> digits,
    std::optional<std::string> text, bool chat, TerminalInjectTarget target) {
    auto call = injector_->answerChoice(std::move(choiceID), std::move(step), std::move(digits),
                                        std::move(text), chat, std::move(target));
    co_return co_await std::move(call);
}

Async<TerminalInjectOutcome>
TerminalInjectServiceInjectorAdapter::choose(std::string digit, std::string label,
                                             TerminalInjectTarget target,
                                             std::optional<std::string> expectedScreenHash) {
    auto call = injector_->choose(std::move(digit), std::move(label), std::move(target),
                                  std::move(expectedScreenHash));
    co_return co_await std::move(call);
}

Async<TerminalInjectOutcome> TerminalInjectServiceInjectorAdapter::interrupt(TerminalInjectTarget target,
                                                                             bool noteRoom) {
    auto call = injector_->interrupt(std::move(target), noteRoom);
    co_return co_await std::move(call);
}

Async<std::optional<std::string>>
TerminalInjectServiceInjectorAdapter::takeReplacedDraft(std::string sessionId) {
    auto call = injector_->takeReplacedDraft(std::move(sessionId));
    co_return co_await std::move(call);
}

Async<bool> TerminalInjectServiceInjectorAdapter::takeUnwrappedReopen(std::string sessionId) {
    auto call = injector_->takeUnwrappedReopen(std::move(sessionId));
    co_return co_await std::move(call);
}

std::optional<std::map<std::string, ClaudeLiveStatus>>
TerminalInjectServiceInjectorAdapter::sessionStatuses() {
    if (!registry_)
        return std::nullopt;
    return registry_->sessionStatuses();
}

} // namespace zentrova::app
