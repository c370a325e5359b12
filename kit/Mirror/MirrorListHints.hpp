#pragma once
// What the phone's session list shows of a mirrored session without reading its messages: how many
// user messages it has, why it counts as a background run, and a better title once one is known.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct MirrorListHints {
    std::optional<std::int64_t> userMessageCount;
    /// A reason code of BackgroundRunRules ("temp-dir", "print-mode", ...).
    std::optional<std::string> backgroundReason;
    /// A title to put in place of a missing or generated one.
    std::optional<std::string> upgradeTitle;

    bool isEmpty() const { return !userMessageCount && !backgroundReason && !upgradeTitle; }

    friend bool operator==(const MirrorListHints&, const MirrorListHints&) = default;
};

} // namespace zentrova::kit
