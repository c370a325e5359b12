#pragma once
// Shows what a session on this computer has said so far, straight from the agent's own file: the end
// of a Claude Code transcript or Codex rollout (at most `maxBytes`), or a dsh file frame by frame,
// through the mirror's converters, rendered as prompts, each turn's final agent text and the files
// sent to the phone (at most `maxMessages`, the newest).

#include "app/SessionsWindow/SessionTranscriptReading.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zentrova::app {

class LiveSessionTranscriptReader final : public SessionTranscriptReading {
public:
    struct Segment {
        /// The piece lay between code fences.
        bool isCode = false;
        std::string text;
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    struct Tail {
        std::vector<std::string> lines;
        bool truncated = false;
    };

    std::int64_t maxBytes = 2'097'152;
    std::int64_t maxMessages = 300;

    LiveSessionTranscriptReader() = default;
    LiveSessionTranscriptReader(std::int64_t byteLimit, std::int64_t messageLimit)
        : maxBytes(byteLimit)
        , maxMessages(messageLimit) {}

    /// The work runs on the blocking pool; a file that cannot be opened throws (dsh files never do).
    platform::Async<SessionWindowTranscript> read(SessionTranscriptRef ref) const override;
    /// The same read in the calling thread.
    static SessionWindowTranscript readNow(const SessionTranscriptRef& ref, std::int64_t maxBytes,
                                           std::int64_t maxMessages);

    /// The complete non-empty lines of the last `maxBytes` bytes (the first line dropped as partial
    /// when the file is longer). Throws std::filesystem::filesystem_error when it cannot be opened.
    static Tail tailLines(const std::filesystem::path& file, std::int64_t maxBytes);
    /// Relay message contents (JSON) to rows.
    static SessionWindowTranscript render(const std::vector<std::string>& records, std::int64_t maxMessages,
                                          bool truncated);
    /// The same rows from the contents' values.
    static SessionWindowTranscript renderValues(const std::vector<platform::Json>& records,
                                                std::int64_t maxMessages, bool truncated);
    /// Prose and fenced code pieces of a message text.
    static std::vector<Segment> segments(const std::string& text);
};

} // namespace zentrova::app
