#pragma once
// The process-wide recorder of network and connection events. Every event is redacted before it is
// stored; the newest 200 are kept in memory and each is written as one line to the log. After every
// event the file diagnostics.json is rewritten (owner-only, atomically) so that the events survive a
// restart; a writer thread of the recorder does that, so that no request waits for the disk, and the
// events of a quarter of a second become one write of the newest state.

#include "kit/Diagnostics/PeltoDiagnosticEvent.hpp"
#include "platform/Url.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zentrova::kit {

class PeltoDiagnostics {
public:
    static constexpr std::size_t capacity = 200;
    /// How long the writer lets a burst of events gather before it rewrites the file.
    static constexpr std::chrono::milliseconds writeDelay{250};

    /// Loads `fileURL`; with none, AS/Zentrova/diagnostics.json.
    explicit PeltoDiagnostics(std::optional<std::filesystem::path> fileURL = std::nullopt);
    PeltoDiagnostics(const PeltoDiagnostics&) = delete;
    PeltoDiagnostics& operator=(const PeltoDiagnostics&) = delete;
    /// Writes what is still unwritten, then stops the writer.
    ~PeltoDiagnostics();

    /// The shared recorder: diagnostics.json in Application Support, in a test process the
    /// process's own singleton file.
    static PeltoDiagnostics& shared();

    const std::filesystem::path& fileURL() const { return fileURL_; }
    void setServerURL(const std::optional<platform::Url>& url);
    std::optional<platform::Url> serverURL() const;
    std::vector<PeltoDiagnosticEvent> events() const;
    void clear();
    /// Returns once the file holds every event recorded before the call.
    void flush();

    /// Stores the redacted copy of `event` and returns it. Never fails: a file that cannot be written
    /// is logged and the event stays in memory.
    PeltoDiagnosticEvent record(PeltoDiagnosticEvent event);

    void recordHTTP(std::string_view method, const platform::Url& url, std::optional<int> statusCode,
                    const std::exception_ptr& error, double durationSeconds);
    void recordPairing(std::string_view step, const std::exception_ptr& error = nullptr);
    void recordAttachment(std::string_view stage, std::string_view method, const platform::Url& url,
                          std::string_view route, std::optional<int> status, const std::exception_ptr& error,
                          double elapsedSeconds, std::optional<std::int64_t> bytes);
    void recordRealtime(std::string_view event, const std::optional<std::string>& reason = std::nullopt);
    void recordTerminalTick(std::int64_t milliseconds, std::int64_t calls,
                            std::int64_t slowestCallMilliseconds, std::int64_t rollingMaxMilliseconds);
    void recordTerminalBanner(std::optional<double> statusAgeSeconds, double waitedSeconds);

    /// The URL's path without its query, with every "/" followed by 16 or more hexadecimal digits, or
    /// by a hyphenated UUID, replaced by "/<id>".
    static std::string redactedPath(const platform::Url& url);
    /// `text` with URL queries, bearer tokens, signed-URL parameters, token/secret/key values and JSON
    /// token and secret members masked, cut to its first 500 characters.
    static std::string redactedReason(std::string_view text);

private:
    void schedulePersistLocked();
    void writerLoop();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::filesystem::path fileURL_;
    std::vector<PeltoDiagnosticEvent> buffer_;
    std::vector<std::string> encoded_; ///< each buffered event's JSON text, made once
    std::optional<platform::Url> currentServerURL_;
    std::uint64_t generation_ = 0; ///< raised by every change of the buffer
    std::uint64_t written_ = 0;    ///< the generation the file holds
    int flushWaiters_ = 0;
    bool stopping_ = false;
    std::thread writer_;
};

} // namespace zentrova::kit
