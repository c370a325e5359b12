/*
 * Queues snapshots between a producer's continuation and the stream that consumes them, both
 * working on one shared state behind a mutex. A yield appends and wakes the waiting consumer;
 * `next()` takes the oldest item or waits. Destroying or replacing the stream ends it, which drops
 * what is queued, makes later yields do nothing and runs the termination handler.
 */
#include "kit/Sync/SyncSnapshotStream.hpp"

#include "platform/runtime/OneShotEvent.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace zentrova::kit {

struct SyncSnapshotContinuation::Shared {
    std::mutex mutex;
    std::deque<SyncSnapshot> items;
    bool ended = false;
    std::optional<platform::OneShotEvent> waiting;
    std::function<void()> onTermination;
};

void SyncSnapshotContinuation::yield(const SyncSnapshot& value) const {
    std::optional<platform::OneShotEvent> waiting;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->ended)
            return;
        shared_->items.push_back(value);
        // Taking the event out under the lock means only one yield signals it; `set()` runs after
        // the lock is released, as the woken consumer locks the same mutex.
        waiting = std::exchange(shared_->waiting, std::nullopt);
    }
    if (waiting)
        waiting->set();
}

void SyncSnapshotContinuation::setTerminationHandler(std::function<void()> handler) const {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->ended) {
            shared_->onTermination = std::move(handler);
            return;
        }
    }
    // The stream had already ended, so the handler runs at once on the caller's thread.
    if (handler)
        handler();
}

bool SyncSnapshotContinuation::isTerminated() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->ended;
}

SyncSnapshotStream::SyncSnapshotStream()
    : shared_(std::make_shared<SyncSnapshotContinuation::Shared>()) {}

SyncSnapshotStream& SyncSnapshotStream::operator=(SyncSnapshotStream&& other) noexcept {
    if (this != &other) {
        end();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

SyncSnapshotStream::~SyncSnapshotStream() {
    end();
}

void SyncSnapshotStream::end() {
    if (!shared_)
        return;
    std::function<void()> handler;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->ended)
            return;
        shared_->ended = true;
        shared_->items.clear();
        handler = std::move(shared_->onTermination);
    }
    if (handler)
        handler();
}

platform::Async<SyncSnapshot> SyncSnapshotStream::next() {
    // Keeps the state alive across the wait even if the stream object goes away.
    auto shared = shared_;
    for (;;) {
        platform::OneShotEvent waiting;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->items.empty()) {
                SyncSnapshot value = std::move(shared->items.front());
                shared->items.pop_front();
                co_return value;
            }
            // Stored under the same lock as the emptiness check, so a yield cannot slip in between
            // and leave the consumer asleep. The single slot allows one waiting `next()` at a
            // time.
            shared->waiting = waiting;
        }
        co_await waiting.wait();
    }
}

std::size_t SyncSnapshotStream::buffered() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->items.size();
}

} // namespace zentrova::kit
