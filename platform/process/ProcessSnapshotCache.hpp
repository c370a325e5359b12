#pragma once
// One reading of the process table shared by whoever asks within a short lifetime. The looks that
// belong to one moment (a pass resolving a session's process and then checking what holds the
// terminal's foreground, a bridge scan's looks, services whose passes meet) walk /proc once between
// them instead of once each; a walk reads two files of every process, which is most of what an
// otherwise idle pass costs.

#include "platform/process/ProcessTable.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace zentrova::platform {

class Clock;

class ProcessSnapshotCache final : public ProcessListing {
public:
    /// Covers one pass's looks around a terminal read (a tmux run takes tens of milliseconds), and is
    /// short beside every interval that polls for a process to come or go.
    static constexpr std::chrono::milliseconds defaultLifetime{250};

    /// `clock` must outlive the cache; its monotonic time measures the lifetime.
    ProcessSnapshotCache(std::shared_ptr<const ProcessListing> source, const Clock& clock,
                         std::chrono::nanoseconds lifetime = defaultLifetime);

    /// The table read less than the lifetime ago (timed from when that read began), else a fresh read.
    /// Callers asking at once wait for the one read. An empty table (/proc could not be listed) is not
    /// kept, so the next ask tries again.
    std::vector<ProcessEntry> snapshot() const override;
    /// One process: from the table read less than the lifetime ago, else from the source's own look at
    /// that process (no walk of the table is started for it).
    std::optional<ProcessEntry> processEntry(std::int32_t pid) const override;
    /// One file of one process: read each time, never kept.
    std::optional<std::string> workingDirectory(std::int32_t pid) const override;
    std::optional<std::vector<std::string>> environment(std::int32_t pid) const override;

    /// The process-wide one, over /proc and the system clock: what the application's probes share.
    static const std::shared_ptr<const ProcessSnapshotCache>& shared();

private:
    std::shared_ptr<const ProcessListing> source_;
    const Clock* clock_;
    std::chrono::nanoseconds lifetime_;
    mutable std::mutex mutex_;
    mutable std::optional<std::chrono::steady_clock::time_point> readAt_;
    mutable std::vector<ProcessEntry> entries_;
};

} // namespace zentrova::platform
