#pragma once
// Reads dsh session files (a sequence of Zstandard frames, each holding JSON event lines) and turns
// their events into the messages a relay session shows, in the shape the phone knows from Claude Code
// transcripts, plus what the engine needs besides: typed prompts, title, model, token usage, reply
// signals, the last event handled, finished turns, permission prompts and decided approvals. Pure
// functions; the readers open a file read-only and close it before returning. Safe on any thread.

#include "app/Mirror/Transcripts/MirrorTurnCompletion.hpp"
#include "app/Mirror/Transcripts/TranscriptConverter.hpp"
#include "app/Mirror/Transcripts/ZstdDecoder.hpp"
#include "app/Sessions/MirrorReplySignal.hpp"
#include "platform/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::app {

struct DshSessionConverter {
    using WallTime = std::chrono::system_clock::time_point;

    /// The "session" event that describes a session.
    struct Header {
        std::optional<std::string> id;
        std::optional<std::string> cwd;
        std::optional<WallTime> createdAt;
        std::optional<std::string> origin;
        std::optional<std::string> parentSession;
        std::int64_t delegationDepth = 0;
        std::int64_t version = 0;
        friend bool operator==(const Header&, const Header&) = default;
    };

    /// What the first frames of a session file tell.
    struct Head {
        Header header;
        std::optional<std::string> title;
        bool titleIsGenerated = false;
        std::optional<std::string> firstUserText;
        bool hasFollowUp = false;
        std::optional<std::string> model;
        /// A typed prompt in the frames read carries the daemon's system marker.
        bool driverIsPelto = false;
        friend bool operator==(const Head&, const Head&) = default;
    };

    struct TokenUsage {
        std::int64_t input = 0;
        std::int64_t output = 0;
        std::int64_t cacheRead = 0;
        friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
    };

    /// One message to append, from the event with sequence number `seq`.
    struct Item {
        std::int64_t seq = 0;
        TranscriptConverter::Output output;
        friend bool operator==(const Item&, const Item&) = default;
    };

    struct ChunkResult {
        std::vector<Item> items;
        std::vector<std::string> userTexts;
        bool sawAssistant = false;
        bool driverIsPelto = false;
        std::optional<std::string> model;
        std::optional<std::string> title;
        bool titleIsGenerated = false;
        TokenUsage usage;
        std::optional<std::string> lastAssistantText;
        std::vector<MirrorReplySignal> replySignals;
        /// The seq of the last line handled to its end.
        std::optional<std::int64_t> lastSeq;
        std::vector<MirrorTurnCompletion> completions;
        std::set<std::string> decidedApprovals;
    };

    /// Frames larger than this on disk are passed over unread, like undecodable ones.
    static constexpr std::uint64_t maxStoredFrameSize = std::uint64_t{64} << 20;
    /// How many frames the engine and the session list read for a head.
    static constexpr std::size_t headFrames = 8;
    /// A typed prompt holding it marks a session driven by the daemon.
    static constexpr std::string_view systemMarker = "<zentrova-system>";

    // Reading.
    static Head head(const std::filesystem::path& file, std::size_t maxFrames = headFrames);
    /// The event lines of `frames` (in file order), without line feeds; unreadable frames give none.
    static std::vector<std::string> readLines(const std::filesystem::path& file,
                                              std::span<const ZstdDecoder::Frame> frames);
    static std::optional<Header> parseHeader(std::string_view line);
    /// Split at line feeds; empty pieces dropped, a last piece without a line feed kept.
    static std::vector<std::string> lines(std::span<const std::uint8_t> bytes);

    /// The typed prompts of a whole session file: how many, and the first.
    struct PromptSummary {
        std::int64_t count = 0;
        std::optional<std::string> first;
        friend bool operator==(const PromptSummary&, const PromptSummary&) = default;
    };
    /// Reads the file frame by frame, keeping only the count and the first prompt, so memory stays
    /// that of one frame however long the session is.
    static PromptSummary promptSummary(const std::filesystem::path& file, const std::string& sessionId);

    // Conversion.
    static ChunkResult convert(const std::vector<std::string>& lines, const std::string& sessionId,
                               const std::optional<std::string>& model);
    /// The trimmed title of a "session/title" event and whether the provider made it.
    static std::optional<std::pair<std::string, bool>> titleText(const platform::Json& data);
    /// The prompt of a "user/message" event the user typed; none for any other source.
    static std::optional<std::string> typedPrompt(const platform::Json& data);
    /// The display name and input object of a dsh tool call.
    static std::pair<std::string, platform::Json> toolInput(const std::string& name,
                                                            const platform::Json* arguments);
    static std::string resultText(const platform::Json& content);
    /// Milliseconds since 1970 as "2025-01-02T03:04:05.678Z"; none for anything but a number.
    static std::optional<std::string> isoTimestamp(const platform::Json& value);
};

} // namespace zentrova::app
