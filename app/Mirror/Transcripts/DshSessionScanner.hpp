#pragma once
// Finds the session files dsh keeps below its home: sessions/<group>/session-<UUID>/ holding
// "session.v4.jsonl.zstd" or "session.v3.jsonl.zstd". Reads only directory listings and file
// attributes, never a file's contents; holds no state beyond its directory and is safe on any thread.

#include "app/Mirror/Transcripts/DshSessionCandidate.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct DshSessionScanner {
    /// The live file names of a session directory; on equal modification times the first wins.
    static constexpr std::array<std::string_view, 2> fileNames = {"session.v4.jsonl.zstd",
                                                                  "session.v3.jsonl.zstd"};

    /// The directory holding the group directories.
    std::filesystem::path sessionsDirectory;

    /// The scanner over this user's dsh home.
    static DshSessionScanner standard();
    /// "DSH_HOME" trimmed of spaces and tabs when it is absolute and holds neither a line feed nor a
    /// NUL (standardised), else `home` + "/.dsh". `environment` maps variable names to values.
    static std::filesystem::path dshHome(const std::map<std::string, std::string>& environment,
                                         const std::string& home);
    /// The dsh home of this process: its environment and the real home directory.
    static std::filesystem::path dshHome();

    /// "session-" followed by a UUID text in any letter case.
    static bool isSessionId(std::string_view name);

    /// Sessions whose live file changed within `windowDays` (at least 1; none: no cutoff) before
    /// `now`, newest first, then by session id; at most `limit`. Unreadable folders and files
    /// contribute nothing.
    std::vector<DshSessionCandidate> candidates(std::chrono::system_clock::time_point now,
                                                std::optional<int> windowDays, std::size_t limit) const;

    /// The id of every session directory on disk, with or without a session file, group by group in
    /// listing order.
    std::vector<std::string> allSessionIds() const;
};

} // namespace zentrova::app
