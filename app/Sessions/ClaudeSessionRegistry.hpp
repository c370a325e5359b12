#pragma once
// Claude Code's session registry (~/.claude/sessions/*.json): one small file per running session. A
// file alone proves nothing (ended sessions leave theirs, pids are reused), so an entry counts as
// running only while a Claude Code process with that pid runs and started when the file says. Answers
// are cached for a short time because many callers ask every second or two. Any thread.

#include "app/Sessions/ClaudeProcessInspecting.hpp"
#include "app/Sessions/ClaudeSessionRegistryReading.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace zentrova::app {

class ClaudeSessionRegistry final : public ClaudeSessionRegistryReading {
public:
    using Time = std::chrono::system_clock::time_point;

    /// One decoded registry file.
    struct Entry {
        std::int32_t pid = 0;
        std::string sessionId;
        std::optional<std::string> cwd;
        std::string procStart;
        std::optional<std::string> status;
        std::optional<std::int64_t> statusUpdatedAt;
        std::optional<std::string> waitingFor;
        /// Nothing when a required key is missing or a value has another type.
        static std::optional<Entry> decode(std::string_view bytes);
    };

    ClaudeSessionRegistry(std::filesystem::path directory,
                          std::shared_ptr<const ClaudeProcessInspecting> inspector,
                          std::chrono::milliseconds cacheLifetime = std::chrono::seconds(2),
                          std::function<Time()> now = nullptr);

    std::optional<std::set<std::string>> runningSessionIds() override;
    std::optional<std::map<std::string, ClaudeLiveStatus>> sessionStatuses() override;
    std::optional<std::vector<ClaudeRegistryEntry>> validatedEntries() override;

    /// Start times compared with runs of blanks reduced to one space.
    static std::string normalized(std::string_view text);

private:
    std::optional<std::vector<Entry>> readEntries() const;

    template <typename T>
    struct Cached {
        Time at;
        std::optional<T> value;
    };

    std::filesystem::path directory_;
    std::shared_ptr<const ClaudeProcessInspecting> inspector_;
    std::chrono::milliseconds cacheLifetime_;
    std::function<Time()> now_;
    std::mutex lock_;
    std::optional<Cached<std::vector<ClaudeRegistryEntry>>> entriesCache_;
    std::optional<Cached<std::map<std::string, ClaudeLiveStatus>>> statusesCache_;
};

} // namespace zentrova::app
