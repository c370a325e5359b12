#pragma once
// The new lines of one Claude Code session turned into what its sync needs: the messages to append
// under stable local ids, reply signals, counts and title hints, the flags that stop or delay
// mirroring, and the slash command and sub-agent runs that span syncs.

#include "app/Mirror/Engines/MirrorLiveTrack.hpp"
#include "app/Mirror/Transcripts/PendingSlash.hpp"
#include "app/Mirror/Transcripts/TranscriptSubagentTracker.hpp"
#include "app/Sessions/MirrorReplySignal.hpp"
#include "kit/Mirror/MirrorOutgoingMessage.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct TranscriptLineBatch {
    using Time = std::chrono::system_clock::time_point;

    /// A pending slash command is sent without output after this many syncs or this long.
    static constexpr int maxChunksWaiting = 3;
    static constexpr std::chrono::seconds slashPatience{30};
    /// An API error older than this is not announced.
    static constexpr std::chrono::seconds errorFreshness{600};

    std::vector<kit::MirrorOutgoingMessage> messages;
    std::vector<MirrorReplySignal> signals;
    std::optional<PendingSlash> pending;
    TranscriptSubagentTracker tracker;
    /// Prompts the title rules accept.
    std::int64_t userCount = 0;
    std::optional<std::string> firstPrompt;
    std::optional<std::string> firstSummary;
    std::optional<std::string> lastSummary;
    std::optional<std::string> lastCustomTitle;
    /// A line came from another entrypoint than a terminal's: something else drives the session.
    bool foreign = false;
    /// A line calls a tool of this system's own MCP server (no reason to stop mirroring).
    bool callsPeltoTool = false;
    bool sawAssistant = false;
    /// Slash-command records were produced.
    bool hasSlashRecords = false;

    /// Processes `lines` (numbered from `firstLine`) of session `claudeId`; `live[claudeId]` is
    /// updated in place with pending texts and errors.
    static TranscriptLineBatch process(const std::vector<std::string>& lines, std::int64_t firstLine,
                                       const std::string& claudeId, Time reference,
                                       std::optional<PendingSlash> pending, TranscriptSubagentTracker tracker,
                                       std::optional<std::string> firstPrompt,
                                       std::optional<std::string> firstSummary,
                                       std::map<std::string, MirrorLiveTrack>& live, Time now);
};

} // namespace zentrova::app
