#pragma once
// Decides, for one text in the user's side of a transcript, whether the person typed it, whether the
// agent's harness injected it and it deserves a row (a background task's notice, a sub-agent's or
// another session's report), or whether it is harness noise (reminders, hook echoes) to leave out.

#include "kit/Messages/HarnessMessageClassification.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct HarnessMessageClassifier {
    /// `origin` is the transcript's origin kind of the message, when it has one; a text with an origin
    /// other than "human" or with the meta flag is machine-made.
    static HarnessMessageClassification classify(std::string_view text,
                                                 const std::optional<std::string>& origin = std::nullopt,
                                                 bool isMeta = false);

    /// The text between the first "<name>" and the first "</name>" after it, untouched.
    static std::optional<std::string> innerText(std::string_view name, std::string_view text);
    /// The first line that is not blank, trimmed of horizontal space.
    static std::optional<std::string> firstLine(const std::optional<std::string>& text);
    static std::string taskStatusText(const std::optional<std::string>& status);
    static HarnessRow taskRow(std::string_view text);
    static HarnessRow agentRow(std::string_view text);
    /// The report inside an agent-message element, or the text itself when it has none.
    static std::string agentBody(std::string_view text);
    /// A one-line hook echo such as "Stop hook error: …".
    static bool isHookLine(std::string_view text);
};

} // namespace zentrova::kit
