#pragma once
// Follows the sub-agent runs ("Task" and "Agent" tool calls) through the lines of one transcript and
// gives a session record for each start and stop, so the phone can open and close the run. Runs still
// open when the mirror lets go of the session are closed by draining. A plain value.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct TranscriptSubagentTracker {
    struct Child {
        std::string subagentId;
        /// Its stop comes from a task notification, not from the tool result.
        bool background = false;
        friend bool operator==(const Child&, const Child&) = default;
    };

    /// Carried by every record as "turn" and part of its envelope ids.
    std::string turn;
    /// Tool-use id → run that started and has not stopped.
    std::map<std::string, Child> open;
    /// Runs that stopped; they never start again.
    std::set<std::string> closed;

    /// The session records (compact JSON) that the line causes, in order.
    std::vector<std::string> observe(std::string_view line);
    /// One bare stop record per open run, in ascending tool-use id order.
    std::vector<std::string> drainStops(std::optional<std::int64_t> timeMs);

    /// "kxsub-" + 24 hex digits of SHA-256("kx-sub|" + turn + "|" + id + "|" + kind).
    static std::string envelopeId(std::string_view turn, std::string_view toolUseId, std::string_view kind);
    /// "c" + 23 hex digits of SHA-256("claude-subagent:" + id).
    static std::string subagentId(std::string_view toolUseId);

    friend bool operator==(const TranscriptSubagentTracker&, const TranscriptSubagentTracker&) = default;

private:
    void observeAssistant(const platform::Json& line, std::optional<std::int64_t> time,
                          std::vector<std::string>& out);
    void observeToolResults(const platform::Json& line, std::optional<std::int64_t> time,
                            std::vector<std::string>& out);
    void observeNotifications(const platform::Json& line, std::optional<std::int64_t> time,
                              std::vector<std::string>& out);
    std::optional<std::string> record(const std::string& toolUseId, std::string_view kind, platform::Json ev,
                                      std::optional<std::int64_t> time) const;
};

} // namespace zentrova::app
