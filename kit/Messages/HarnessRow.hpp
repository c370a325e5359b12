#pragma once
// A message that an agent's harness put into the user's side of a transcript (a background task's
// notice, a sub-agent's report) or a marker of history kept only on the computer, shown as one row.

#include <cstddef>
#include <functional>
#include <string>

namespace zentrova::kit {

enum class HarnessMessageKind { taskNotification, agentMessage, historyGap, unsupportedFormat };

struct HarnessRow {
    HarnessMessageKind kind = HarnessMessageKind::taskNotification;
    /// What the row shows.
    std::string title;
    /// The whole message as received.
    std::string rawText;

    friend bool operator==(const HarnessRow&, const HarnessRow&) = default;
    std::size_t hash() const;
};

} // namespace zentrova::kit

template <>
struct std::hash<zentrova::kit::HarnessRow> {
    std::size_t operator()(const zentrova::kit::HarnessRow& value) const { return value.hash(); }
};
