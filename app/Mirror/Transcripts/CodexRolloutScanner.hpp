#pragma once
// Finds the rollout files that Codex writes below its home (live and archived threads), reads the
// thread id from a file name and classifies a rollout head: a user session, an exec run, a run in a
// temporary folder. Pure functions and read-only directory walks; safe on any thread.

#include "app/Mirror/Transcripts/CodexRolloutCandidate.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct CodexRolloutHead;

struct CodexRolloutScanner {
    std::filesystem::path sessionsDirectory;
    /// None: only live rollouts are listed.
    std::optional<std::filesystem::path> archivedDirectory;

    /// The scanner over this user's Codex home ("sessions" and "archived_sessions").
    static CodexRolloutScanner standard();
    /// "CODEX_HOME" when it is absolute and holds neither "," nor a line feed (standardised), else
    /// `home` + "/.codex". `environment` maps variable names to values.
    static std::filesystem::path codexHome(const std::map<std::string, std::string>& environment,
                                           const std::string& home);
    /// The Codex home of this process: its environment and the real home directory.
    static std::filesystem::path codexHome();

    /// Rollouts changed within `windowDays` (at least 1) before `now`, one per thread (the later
    /// change wins, the live copy on a tie), newest first, then by thread id; at most `limit`.
    /// Unreadable folders and files contribute nothing.
    std::vector<CodexRolloutCandidate> candidates(std::chrono::system_clock::time_point now, int windowDays,
                                                  std::size_t limit) const;

    /// "rollout-" + 19 characters + "-" + UUID [+ "_" …] + ".jsonl" gives the UUID as written.
    static std::optional<std::string> threadId(std::string_view fileName);
    /// Every thread id named by a rollout file below the two trees, in no particular order.
    std::vector<std::string> threadIdsOnDisk() const;

    /// False for threads driven by the daemon, by the relay runtime, or started by Codex itself
    /// (sub-agents, reviews, memory work, non-custom object sources).
    static bool isUserSession(const CodexRolloutHead& head);
    /// A one-shot run: source "exec" or an exec or SDK originator.
    static bool isExecRun(const CodexRolloutHead& head);
    /// At or below one of the temporary folders, compared literally.
    static bool isTempDirectory(std::string_view path);
};

} // namespace zentrova::app
