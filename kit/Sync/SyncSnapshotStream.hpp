#pragma once
// The stream through which a screen follows the sync engine: unbounded and in order, each snapshot
// the engine yields after the stream registered. Letting go of the stream ends it and runs the
// termination handler the engine set (which removes the sink); the engine never has to finish it.

#include "kit/Sync/SyncSnapshot.hpp"
#include "platform/runtime/Async.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace zentrova::kit {

class SyncSnapshotStream;

/// The engine's side of one stream. Copies share one stream.
class SyncSnapshotContinuation {
public:
    /// Delivers `value` to the stream; nothing once the stream has ended.
    void yield(const SyncSnapshot& value) const;
    /// Runs once, on the thread that ends the stream (at once when it already ended).
    void setTerminationHandler(std::function<void()> handler) const;
    bool isTerminated() const;

    struct Shared;

private:
    friend class SyncSnapshotStream;
    explicit SyncSnapshotContinuation(std::shared_ptr<Shared> shared)
        : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

class SyncSnapshotStream {
public:
    SyncSnapshotStream();
    SyncSnapshotStream(SyncSnapshotStream&&) noexcept = default;
    SyncSnapshotStream& operator=(SyncSnapshotStream&&) noexcept;
    SyncSnapshotStream(const SyncSnapshotStream&) = delete;
    SyncSnapshotStream& operator=(const SyncSnapshotStream&) = delete;
    ~SyncSnapshotStream();

    SyncSnapshotContinuation continuation() const { return SyncSnapshotContinuation(shared_); }
    /// The next snapshot. Throws CancellationError when the awaiting task is cancelled; the stream
    /// stays usable.
    platform::Async<SyncSnapshot> next();
    /// Delivered and not yet taken.
    std::size_t buffered() const;

private:
    void end();
    std::shared_ptr<SyncSnapshotContinuation::Shared> shared_;
};

} // namespace zentrova::kit
