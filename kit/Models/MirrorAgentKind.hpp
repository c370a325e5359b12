#pragma once
// The agent a mirror marker names, reduced to the four kinds that taking over and reading history
// tell apart. Made from the marker's free-form agent text; never fails.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

class MirrorAgentKind {
public:
    enum class Case { claude, codex, dsh, other };

    /// Spaces and tabs trimmed (line breaks kept), lower-cased; absent or empty means Claude Code.
    explicit MirrorAgentKind(const std::optional<std::string>& agent);
    static MirrorAgentKind claude() { return MirrorAgentKind(Case::claude, {}); }
    static MirrorAgentKind codex() { return MirrorAgentKind(Case::codex, {}); }
    static MirrorAgentKind dsh() { return MirrorAgentKind(Case::dsh, {}); }
    static MirrorAgentKind other(std::string agent) { return MirrorAgentKind(Case::other, std::move(agent)); }

    Case kind() const { return case_; }
    /// The normalised agent text of `other`; empty for the other kinds.
    const std::string& otherAgent() const { return other_; }

    /// Older messages of the session may be sealed under its other key id.
    bool isHistoryMirror() const { return case_ != Case::claude; }
    bool canTakeOver() const { return case_ != Case::other; }
    /// A takeover continues the native session under the daemon.
    bool resumesUnderPelto() const { return case_ == Case::codex || case_ == Case::dsh; }

    friend bool operator==(const MirrorAgentKind&, const MirrorAgentKind&) = default;

private:
    MirrorAgentKind(Case c, std::string other)
        : case_(c)
        , other_(std::move(other)) {}
    Case case_;
    std::string other_;
};

} // namespace zentrova::kit
