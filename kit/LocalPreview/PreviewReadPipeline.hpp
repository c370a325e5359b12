#pragma once
// Gets a file on a computer to the phone dependably: a stat from the parent's listing (or a one-byte
// probe), every remote call bounded by a local timer and retried on passing faults within one budget,
// the route chosen by the session's recent health (a silent session sends calls to the daemon), a
// range probe before a large file, and a read again when the file changed meanwhile. Immutable after
// construction: one pipeline serves concurrent operations.

#include "kit/LocalPreview/FileRangeClient.hpp"
#include "kit/LocalPreview/PreviewPipelineConfig.hpp"
#include "kit/LocalPreview/PreviewTransport.hpp"
#include "kit/LocalPreview/RemoteFileStat.hpp"
#include "kit/LocalPreview/SessionRPCHealthStore.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Deadline.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::kit {

class PreviewReadPipeline {
public:
    using Instant = platform::Clock::WallTime;

    struct Output {
        platform::Bytes data;
        RemoteFileStat stat;
        friend bool operator==(const Output&, const Output&) = default;
    };

    /// Throws std::invalid_argument when `config` has no sleeper or no clock.
    PreviewReadPipeline(std::string sessionID, PreviewTransport transport,
                        std::shared_ptr<SessionRPCHealthStore> health, PreviewPipelineConfig config);

    /// The whole file at `absolute` of at most `limit` bytes. Throws PreviewPipelineError, FileRangeError,
    /// the transports' errors (not retried ones unchanged) and CancellationError.
    platform::Async<Output> read(std::string absolute, std::int64_t limit, bool allowDaemon) const;
    /// The file's stat within `deadline` (now plus the budget when absent).
    platform::Async<RemoteFileStat> stat(std::string absolute, bool allowDaemon,
                                         std::optional<Instant> deadline = std::nullopt) const;

    /// The operation's result, or PeltoRealtimeError(rpcAckTimeout) when `seconds` pass first on
    /// `sleeper`; a late result is dropped.
    template <typename T>
    static platform::Async<T> bounded(platform::Sleeper& sleeper, double seconds,
                                      platform::Async<T> operation);

    const PreviewPipelineConfig& config() const { return config_; }

private:
    struct StatAndSiblings {
        RemoteFileStat stat;
        std::vector<MachineDirectoryEntry> siblings;
    };

    template <typename T>
    platform::Async<T> retrying(Instant deadline, bool silentIsTransient, double ackTimeout,
                                std::function<platform::Async<T>()> operation) const;
    template <typename T>
    platform::Async<T> routed(std::function<platform::Async<T>()> session,
                              std::function<platform::Async<T>()> daemon, bool allowDaemon, Instant deadline,
                              double ackTimeout) const;
    platform::Async<std::vector<MachineDirectoryEntry>> list(std::string directory, bool allowDaemon,
                                                             Instant deadline) const;
    FileRangeClient rangeClient(bool allowDaemon, Instant deadline) const;
    platform::Async<StatAndSiblings> statWithSiblings(std::string absolute, bool allowDaemon,
                                                      Instant deadline) const;
    platform::Async<RemoteFileStat> probeStat(std::string absolute, bool allowDaemon, Instant deadline) const;
    Instant now() const { return config_.clock->now(); }
    platform::Async<void> pause(double seconds) const;

    std::string sessionID_;
    PreviewTransport transport_;
    std::shared_ptr<SessionRPCHealthStore> health_;
    PreviewPipelineConfig config_;
};

template <typename T>
platform::Async<T> PreviewReadPipeline::bounded(platform::Sleeper& sleeper, double seconds,
                                                platform::Async<T> operation) {
    const auto timeout =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    auto result = co_await platform::withDeadline(sleeper, timeout, std::move(operation));
    if (!result)
        throw PeltoRealtimeError::of(PeltoRealtimeError::Code::rpcAckTimeout);
    co_return std::move(*result);
}

} // namespace zentrova::kit
