#pragma once
// The process-wide recorder of network and connection events. The newest 200 are kept in memory and
// each is written as one line to the log; whatever leaves the recorder (the events, the log line,
// the file) is redacted, and an event that is pushed out of the ring unseen costs no redaction, no
// id and no encoding. The file diagnostics.json is rewritten (owner-only, atomically) so that the
// events survive a restart: a timer on a strand of the runtime gathers the events of a quarter of a
// second into one write of the newest state, so that no request waits for the disk or wakes a
// writer. flush() writes at once, and so does the end of the recorder.

#include "kit/Diagnostics/PeltoDiagnosticEvent.hpp"
#include "platform/Url.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    /// Writes what is still unwritten.
    ~PeltoDiagnostics();

    /// The shared recorder: diagnostics.json in Application Support, in a test process the
    /// process's own singleton file.
    static PeltoDiagnostics& shared();

    const std::filesystem::path& fileURL() const { return fileURL_; }
    void setServerURL(const std::optional<platform::Url>& url);
    std::optional<platform::Url> serverURL() const;
    std::vector<PeltoDiagnosticEvent> events() const;
    void clear();
    /// Writes the file now, on the calling thread; returns once it holds every event recorded
    /// before the call.
    void flush();

    /// Stores the redacted copy of `event` and returns it. Never fails: a file that cannot be written
    /// is logged and the event stays in memory.
    PeltoDiagnosticEvent record(PeltoDiagnosticEvent event);

    void recordHTTP(std::string_view method, const platform::Url& url, std::optional<int> statusCode,
                    const std::exception_ptr& error, std::chrono::nanoseconds duration);
    void recordPairing(std::string_view step, const std::exception_ptr& error = nullptr);
    void recordAttachment(std::string_view stage, std::string_view method, const platform::Url& url,
                          std::string_view route, std::optional<int> status, const std::exception_ptr& error,
                          std::chrono::nanoseconds elapsed, std::optional<std::int64_t> bytes);
    void recordRealtime(std::string_view event, const std::optional<std::string>& reason = std::nullopt);
    void recordTerminalTick(std::int64_t milliseconds, std::int64_t calls,
                            std::int64_t slowestCallMilliseconds, std::int64_t rollingMaxMilliseconds);
    void recordTerminalBanner(std::optional<std::chrono::milliseconds> statusAge,
                              std::chrono::milliseconds waited);

    /// The URL's path without its query, with every "/" followed by 16 or more hexadecimal digits, or
    /// by a hyphenated UUID, replaced by "/<id>".
    static std::string redactedPath(const platform::Url& url);
    /// `text` with URL queries, bearer tokens, signed-URL parameters, token/secret/key values and JSON
    /// token and secret members masked, cut to its first 500 characters.
    static std::string redactedReason(std::string_view text);

    /// The ring, the file and the writer's timer; shared with the timer's pending wait.
    struct Core;

private:
    /// Stores an event whose path and reason are still raw; it is redacted when it leaves the
    /// recorder, as the recorder and then record() would have: `pathIsURLPath` says the path still
    /// needs redactedPath, `reasonRedactedByRecorder` that the reason gets redactedReason twice.
    void store(PeltoDiagnosticEvent event, bool pathIsURLPath, bool reasonRedactedByRecorder);

    std::filesystem::path fileURL_;
    std::shared_ptr<Core> core_;
};

} // namespace zentrova::kit
