#pragma once
// Finds Claude Code transcripts (<projects>/<project folder>/<36-character id>.jsonl): every id for a
// purge, the recently active ones for a pass, and the head of one transcript without reading it whole.
// A plain value; every operation blocks while it reads and never fails (a failure narrows the answer).

#include "app/Mirror/Transcripts/TerminalSessionCandidate.hpp"
#include "app/Mirror/Transcripts/TerminalSessionHead.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

struct TerminalSessionScanner {
    std::filesystem::path projectsDirectory;
    /// "entrypoint" values of sessions started from a terminal; the sync compares heads with them.
    std::set<std::string> terminalEntrypoints{"cli"};
    /// When set, project folders it answers false for are skipped.
    std::function<bool(const std::string&)> includeProjectDirectory;

    /// Every qualifying transcript id of every project folder, hidden folders included.
    std::vector<std::string> allSessionIds() const;
    /// Non-empty transcripts modified at most `window` before `now`, newest first (ties in listing
    /// order), at most `limit`.
    std::vector<TerminalSessionCandidate> candidates(TerminalSessionCandidate::Time now,
                                                     std::chrono::duration<double> window,
                                                     std::size_t limit) const;
    /// One bounded read of the file's start, at most `maxLines` lines parsed.
    TerminalSessionHead head(const std::filesystem::path& file, std::size_t maxBytes,
                             std::size_t maxLines) const;

    /// The name is a 36-character stem of hexadecimal digits and "-" followed by ".jsonl".
    static bool isTranscriptName(std::string_view name);
};

} // namespace zentrova::app
