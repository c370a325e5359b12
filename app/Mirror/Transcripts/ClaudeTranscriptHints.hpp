#pragma once
// Counts the user messages in the first part of a Claude Code transcript and finds its first prompt,
// for the list hints of a session whose count the mirror did not learn while mirroring it.

#include "kit/Mirror/MirrorListHints.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace zentrova::app {

struct ClaudeTranscriptHints {
    struct Result {
        kit::MirrorListHints hints;
        std::optional<std::string> firstPrompt;
        /// The read stopped at `maxBytes`; the count then reports at least one message.
        bool truncated = false;
        friend bool operator==(const Result&, const Result&) = default;
    };

    /// Nothing when the file cannot be opened or read or is empty.
    static std::optional<Result> read(const std::filesystem::path& file, std::size_t maxBytes);
};

} // namespace zentrova::app
