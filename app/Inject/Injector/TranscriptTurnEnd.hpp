#pragma once
// Whether the last turn of an agent session has ended, read from the end of its JSON-lines transcript.
// The screen observation asks it when the session registry still says busy while the screen looks idle.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class TranscriptTurnEnd {
public:
    TranscriptTurnEnd() = delete;

    enum class Verdict { ended, running };

    /// How much of the end of a transcript is read.
    static constexpr std::uintmax_t tailBytes = 262144;

    /// Reads projectsDirectory/<encoded cwd>/<sessionId>.jsonl; nothing when it is missing or unreadable
    /// or when no record in its last 256 KiB decides. Never throws.
    static std::optional<Verdict> read(const std::filesystem::path& projectsDirectory, std::string_view cwd,
                                       std::string_view sessionId);
    /// The newest deciding record of `lines`, oldest first.
    static std::optional<Verdict> verdict(const std::vector<std::string>& lines);
};

} // namespace zentrova::app
