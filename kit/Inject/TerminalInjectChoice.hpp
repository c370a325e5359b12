#pragma once
// A multiple-choice question on a terminal screen, as the computer reads it and the phone answers
// it. Its id is stable while its header, question and every option label stay the same, so the
// computer recognises the prompt again before it presses keys for an answer.

#include "kit/Inject/TerminalInjectChoiceOption.hpp"
#include "kit/Inject/TerminalInjectRequest.hpp"
#include "kit/Models/AgentQuestion.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/runtime/Clock.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct TerminalInjectChoice {
    std::string id;
    std::optional<std::string> header;
    std::string question;
    /// Every option in screen order, the custom and chat options included.
    std::vector<TerminalInjectChoiceOption> options;
    bool multiSelect = false;
    /// The number of this question, as text, when the agent asks several in a row.
    std::optional<std::string> step;

    /// FNV-1a of the header (empty when absent), the question and every label, joined by U+001F.
    static std::string makeID(const std::optional<std::string>& header, std::string_view question,
                              const std::vector<std::string>& labels);
    /// The heading of a step: "第 <step> 题" in the interface language, then " · " and the header when
    /// there is one; the header unchanged when the step is absent or empty.
    static std::optional<std::string> stepHeader(const std::optional<std::string>& step,
                                                 const std::optional<std::string>& header);

    const TerminalInjectChoiceOption* customOption() const;
    bool allowsCustom() const { return customOption() != nullptr; }
    const TerminalInjectChoiceOption* chatOption() const;
    /// The options that are neither custom nor chat, in order.
    std::vector<TerminalInjectChoiceOption> fixedOptions() const;

    /// The prompt as a question of the agent-state form, so that the phone shows both alike.
    AgentQuestion agentQuestion() const;
    /// The choose request for the labels the user picked and the custom text typed; nothing when the
    /// answer is not valid (nothing picked, or several picks on a single-select prompt).
    std::optional<TerminalInjectRequest> answerRequest(const std::vector<std::string>& optionLabels,
                                                       const std::optional<std::string>& custom,
                                                       platform::Clock::WallTime now) const;
    /// The request that picks the chat option; nothing when the prompt has none.
    std::optional<TerminalInjectRequest> chatRequest(platform::Clock::WallTime now) const;

    friend bool operator==(const TerminalInjectChoice&, const TerminalInjectChoice&) = default;
};

void to_json(platform::Json& j, const TerminalInjectChoice& v);
/// Strict: "id", "question", "options" and "multiSelect" are required.
void from_json(const platform::Json& j, TerminalInjectChoice& v);

} // namespace zentrova::kit
