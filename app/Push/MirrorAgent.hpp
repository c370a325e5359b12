#pragma once
// The agent identity a turn push carries: the lower-cased agent id and the name the phone shows.

#include <optional>
#include <string>

namespace zentrova::app {

struct MirrorAgent {
    std::string flavor;
    std::string displayName;

    /// The brand table's name for the flavor wins; else the given name trimmed, when not empty; else
    /// the flavor with its first character upper-cased.
    MirrorAgent(const std::string& flavor, const std::optional<std::string>& displayName = std::nullopt);

    static const MirrorAgent& claude();
    static const MirrorAgent& codex();
    static const MirrorAgent& dsh();

    friend bool operator==(const MirrorAgent&, const MirrorAgent&) = default;
};

} // namespace zentrova::app
