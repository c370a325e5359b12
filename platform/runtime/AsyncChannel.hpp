#pragma once
// An unbounded queue between any number of producers on any thread and one consuming task: `send`
// never waits, `next` suspends until a value arrives or the channel is finished. Finishing keeps what
// is buffered (the consumer still takes it) and refuses later sends; `close` also drops the buffer.
// Copies share one channel, so a producer may hold its own end while the consumer holds another.
//
// Contract:
// - `send`, `finish`, `close` and `buffered` may be called from any thread.
// - `next` is for one consumer at a time. It returns the oldest value, or nothing once the channel
//   is finished and empty. A cancelled consumer ends with CancellationError and loses no value; the
//   channel stays usable.

#include "platform/runtime/Async.hpp"
#include "platform/runtime/OneShotEvent.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zentrova::platform {

template <typename T>
class AsyncChannel {
public:
    AsyncChannel()
        : shared_(std::make_shared<Shared>()) {}

    /// Queues one value; false (and the value dropped) once the channel is finished.
    bool send(T value) const {
        std::optional<OneShotEvent> waiting;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->finished)
                return false;
            shared_->items.push_back(std::move(value));
            waiting = std::exchange(shared_->waiting, std::nullopt);
        }
        if (waiting)
            waiting->set();
        return true;
    }

    /// No further values; the consumer takes what is buffered, then gets nothing.
    void finish() const { end(false); }

    /// As finish, and what is buffered is dropped.
    void close() const { end(true); }

    bool isFinished() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->finished;
    }

    std::size_t buffered() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->items.size();
    }

    /// The next value, or nothing once finished and empty.
    Async<std::optional<T>> next() const {
        auto shared = shared_;
        for (;;) {
            OneShotEvent waiting;
            {
                std::lock_guard lock(shared->mutex);
                if (!shared->items.empty()) {
                    T value = std::move(shared->items.front());
                    shared->items.pop_front();
                    co_return value;
                }
                if (shared->finished)
                    co_return std::nullopt;
                shared->waiting = waiting;
            }
            co_await waiting.wait();
        }
    }

private:
    struct Shared {
        std::mutex mutex;
        std::deque<T> items;
        bool finished = false;
        std::optional<OneShotEvent> waiting; ///< set when a value arrives or the channel ends
    };

    void end(bool dropBuffered) const {
        std::optional<OneShotEvent> waiting;
        std::deque<T> dropped;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->finished = true;
            if (dropBuffered)
                dropped.swap(shared_->items);
            waiting = std::exchange(shared_->waiting, std::nullopt);
        }
        if (waiting)
            waiting->set();
    }

    std::shared_ptr<Shared> shared_;
};

} // namespace zentrova::platform
