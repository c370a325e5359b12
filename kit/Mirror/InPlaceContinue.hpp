#pragma once
// Answering a mirrored Codex or dsh session on the phone into the same session on the computer: the
// agents this works for, where each keeps the writer lock that makes a session busy, the pauses
// between attempts while it is busy, and how a busy answer is recognised.

#include "kit/Mirror/SessionWriterBusyInfo.hpp"
#include "kit/Models/MirrorAgentKind.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct InPlaceContinue {
    enum class Support { inPlace, unchanged };

    struct AgentRow {
        std::string_view agent;
        Support support;
        std::string_view writerLock;
    };

    static constexpr int maxAttempts = 40;
    static constexpr std::array<AgentRow, 4> agentTable = {{
        {"codex", Support::inPlace, "$CODEX_HOME/thread-writer-locks/<threadId>.lock (flock)"},
        {"dsh", Support::inPlace, "$DSH_HOME/sessions/<project>/session-<uuid>/session.lock (flock)"},
        {"claude", Support::unchanged, "none (DIRECT2 terminal path, untouched)"},
        {"opencode / hermes / openclaw / agy / custom / unknown", Support::unchanged, "unknown"},
    }};

    static Support support(const MirrorAgentKind& kind);
    /// min(3 s x 2^max(n - 1, 0), 30 s).
    static std::chrono::milliseconds retryDelay(int afterAttempt);
    static bool isBusyMessage(std::string_view text);
    /// A busy takeover refusal, or any error whose description reads as a busy answer.
    static bool isBusy(const std::exception_ptr& error);
    /// The busy details of a `sessionBusy` takeover error.
    static std::optional<SessionWriterBusyInfo> busyInfo(const std::exception_ptr& error);

    // The texts, in the interface language at the moment they are read.
    static std::string busyQueuedText();
    static std::string locationText();
    /// The failure after the last attempt found the session still busy.
    static std::string neverStoppedText();
    /// The failure of an error that has no description of its own.
    static std::string sendFailedText();
};

} // namespace zentrova::kit
