#pragma once
// Turns one line of a Claude Code transcript into at most one mirror record (compact JSON, keys
// sorted, with the fixed "meta" marker) and the facts about the line that the session sync needs.
// Pure functions; the Codex and dsh engines use `encode`, `isoDate`, `truncate` and `convert` too.

#include "app/Mirror/Transcripts/SlashCommandLine.hpp"
#include "app/Mirror/Transcripts/SlashOutputLine.hpp"
#include "app/Mirror/Transcripts/TranscriptApiError.hpp"
#include "platform/JsonFwd.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

struct TranscriptConverter {
    using Time = std::chrono::system_clock::time_point;

    /// One line's message: the bytes of a mirror record, or nothing to send.
    struct Output {
        std::optional<std::string> record;
        static Output skip() { return {}; }
        static Output of(std::string bytes) { return {std::move(bytes)}; }
        bool isSkip() const { return !record.has_value(); }
        friend bool operator==(const Output&, const Output&) = default;
    };

    struct Parsed {
        Output output;
        /// The prompt as shown, for user text lines only.
        std::optional<std::string> userText;
        std::optional<SlashCommandLine> slashCommand;
        std::optional<SlashOutputLine> slashOutput;
        /// From a "summary" or "ai-title" line.
        std::optional<std::string> summary;
        std::optional<std::string> customTitle;
        bool isAssistant = false;
        /// The line calls a tool of this system's own MCP server.
        bool callsPeltoTool = false;
        std::optional<std::string> assistantText;
        /// The assistant text when the line ends the agent's turn.
        std::optional<std::string> finalReply;
        std::optional<std::string> toolName;
        std::optional<std::string> entrypoint;
        std::optional<TranscriptApiError> apiError;
        std::optional<Time> timestamp;
        friend bool operator==(const Parsed&, const Parsed&) = default;
    };

    static constexpr std::string_view sentFrom = "zentrova-terminal-mirror";
    static constexpr std::size_t promptLimit = 40000;
    static constexpr std::size_t toolResultLimit = 8000;

    /// Never fails: a line that cannot be read gives an empty result that skips.
    static Parsed convert(std::string_view line);
    /// As `convert`, and when the line gives a record and `recordValue` is not null, the record's value
    /// (what parsing its bytes gives) stored there, so a reader of the records need not parse them again.
    static Parsed convert(std::string_view line, platform::Json* recordValue);
    /// The same reading through a whole document of the line. `convert` reads the common lines in one
    /// pass over their bytes instead and comes here for the rest; both give the same results.
    static Parsed convertByDocument(std::string_view line, platform::Json* recordValue);

    /// The agent output record around `agentData`: strings cut to 20,000 characters, base64 payloads
    /// emptied; built again at 2,000 characters when over 200,000 bytes. Skip only when it cannot be
    /// serialised.
    static Output encode(const platform::Json& agentData);

    /// An internet date-time ("2025-01-02T03:04:05.678Z", offsets allowed), with or without fraction.
    static std::optional<Time> isoDate(std::string_view text);

    /// `text` when it has at most `limit` characters, else its first `limit` followed by
    /// "\n…[truncated N characters]".
    static std::string truncate(std::string_view text, std::size_t limit);

    /// The text shown for a user text; empty means nothing to show.
    static std::string displayText(std::string_view text);

    /// The record of a slash command with its output when known; the current time when none is given.
    static std::optional<std::string> slashCommandRecord(const SlashCommandLine& command,
                                                         const std::optional<SlashOutputLine>& output,
                                                         std::optional<Time> occurredAt);

    /// The compact JSON size of {"v": value}; the largest size when it cannot be serialised.
    static std::size_t jsonSize(const platform::Json& value);
};

} // namespace zentrova::app
