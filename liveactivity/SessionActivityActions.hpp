#pragma once
// The one button a live activity offers, the request a waiting session waits on, and a free text line
// of an agent made safe and short for a lock screen.

#include "kit/Sync/ApprovalSummary.hpp"
#include "liveactivity/SessionActivityState.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::activity {

struct SessionActivityAction {
    enum class Kind { reply, handle, review, open };
    Kind kind = Kind::open;
    /// Already in the interface language.
    std::string title;
    friend bool operator==(const SessionActivityAction&, const SessionActivityAction&) = default;
};

struct SessionActivityActions {
    /// Exactly one action.
    static std::vector<SessionActivityAction> buttons(SessionActivityPhase phase,
                                                      const std::optional<SessionActivityPending>& pending);
    /// The newest pending approval of the session (the first of equals), explained for its risk; else
    /// the open question; else nothing.
    static std::optional<SessionActivityPending>
    pending(std::string_view sessionId, const std::optional<std::string>& projectPath,
            const std::vector<kit::ApprovalSummary>& approvals,
            const std::optional<SessionActivityQuestion>& question);
};

struct SessionActivityText {
    /// Paths and secret-looking words become "…"; the line is cleaned and cut like a step text.
    static std::string redact(std::string_view line);
    /// 24 characters or more of letters, marks, numbers and "-_+/=.", with a number and a letter.
    static bool isSecretLike(std::string_view word);
    /// "改了 N 个文件" for changed files, else the redacted last line; absent when nothing is left.
    static std::optional<std::string> doneSummary(std::int64_t fileCount,
                                                  const std::optional<std::string>& lastLine);
};

} // namespace zentrova::activity
