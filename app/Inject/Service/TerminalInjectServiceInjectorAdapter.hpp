#pragma once
// The inject service's injector in the application: every operation goes to the TerminalInjector
// actor; the live states come from the Claude Code session registry the injector was built with.

#include "app/Inject/Service/TerminalInjectServiceInjector.hpp"

#include <memory>

namespace zentrova::app {

class ClaudeSessionRegistryReading;
class TerminalInjector;

class TerminalInjectServiceInjectorAdapter final : public TerminalInjectServiceInjector {
public:
    /// `registry` may be null (no live states).
    TerminalInjectServiceInjectorAdapter(std::shared_ptr<TerminalInjector> injector,
                                         std::shared_ptr<ClaudeSessionRegistryReading> registry);

    const std::shared_ptr<TerminalInjector>& injector() const { return injector_; }
    const std::shared_ptr<ClaudeSessionRegistryReading>& registry() const { return registry_; }

    platform::Async<TerminalObservation> observe(TerminalInjectTarget target) override;
    platform::Async<bool> isOwnQueuedText(TerminalObservation observation) override;
    platform::Async<TerminalInjectOutcome> send(std::string text, TerminalInjectTarget target,
                                                bool clearDraft, std::optional<std::string> resubmitMarker,
                                                bool noteRoom) override;
    platform::Async<TerminalInjectOutcome> sendReopening(std::string text, TerminalInjectTarget target,
                                                         bool clearDraft, int startupAttempts) override;
    platform::Async<TerminalInjectOutcome> answerMenu(kit::TerminalMenuRequest menu,
                                                      std::optional<std::string> text,
                                                      TerminalInjectTarget target) override;
    platform::Async<TerminalInjectOutcome> answerChoice(std::string choiceID, std::optional<std::string> step,
                                                        std::vector<std::string> digits,
                                                        std::optional<std::string> text, bool chat,
                                                        TerminalInjectTarget target) override;
    platform::Async<TerminalInjectOutcome> choose(std::string digit, std::string label,
                                                  TerminalInjectTarget target,
                                                  std::optional<std::string> expectedScreenHash) override;
    platform::Async<TerminalInjectOutcome> interrupt(TerminalInjectTarget target, bool noteRoom) override;
    platform::Async<TerminalInjectOutcome> lookForDelivered(std::string text,
                                                            TerminalInjectTarget target) override;
    platform::Async<std::optional<std::string>> takeReplacedDraft(std::string sessionId) override;
    platform::Async<bool> takeUnwrappedReopen(std::string sessionId) override;
    std::optional<std::map<std::string, ClaudeLiveStatus>> sessionStatuses() override;

private:
    std::shared_ptr<TerminalInjector> injector_;
    std::shared_ptr<ClaudeSessionRegistryReading> registry_;
};

} // namespace zentrova::app
