#pragma once
// Fan-out of the realtime client's states and events: every stream made from a sink receives, in
// order and without bound, the values yielded after it was made (no replay). A stream ends when the
// sink finishes it, or quietly when the sink is gone; letting go of a stream unregisters it.

#include "platform/runtime/OneShotEvent.hpp"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zentrova::kit {

template <typename T>
class RealtimeStreamSink;

template <typename T>
class RealtimeStream {
public:
    RealtimeStream(RealtimeStream&&) noexcept = default;
    RealtimeStream& operator=(RealtimeStream&&) noexcept = default;
    ~RealtimeStream() {
        if (!shared_)
            return;
        if (auto registry = registry_.lock()) {
            std::lock_guard lock(registry->mutex);
            registry->streams.erase(id_);
        }
    }

    /// The next value, or nothing once the stream has ended. Throws CancellationError when the
    /// awaiting task is cancelled; the stream stays usable.
    platform::Async<std::optional<T>> next() {
        auto shared = shared_;
        for (;;) {
            platform::OneShotEvent waiting;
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

    /// Values already delivered and not yet taken.
    std::size_t buffered() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->items.size();
    }

private:
    friend class RealtimeStreamSink<T>;
    struct Shared {
        std::mutex mutex;
        std::deque<T> items;
        bool finished = false;
        std::optional<platform::OneShotEvent> waiting; ///< set when a value arrives or the stream ends
    };
    struct Registry {
        std::mutex mutex;
        std::uint64_t nextID = 1;
        std::map<std::uint64_t, std::shared_ptr<Shared>> streams;
    };
    RealtimeStream(std::shared_ptr<Shared> shared, std::weak_ptr<Registry> registry, std::uint64_t id)
        : shared_(std::move(shared))
        , registry_(std::move(registry))
        , id_(id) {}

    std::shared_ptr<Shared> shared_;
    std::weak_ptr<Registry> registry_;
    std::uint64_t id_ = 0;
};

template <typename T>
class RealtimeStreamSink {
    using Stream = RealtimeStream<T>;
    using Shared = typename Stream::Shared;
    using Registry = typename Stream::Registry;

public:
    RealtimeStreamSink()
        : registry_(std::make_shared<Registry>()) {}
    RealtimeStreamSink(const RealtimeStreamSink&) = delete;
    RealtimeStreamSink& operator=(const RealtimeStreamSink&) = delete;
    ~RealtimeStreamSink() { finishAll(); }

    Stream makeStream() {
        auto shared = std::make_shared<Shared>();
        std::lock_guard lock(registry_->mutex);
        auto id = registry_->nextID++;
        registry_->streams.emplace(id, shared);
        return Stream(shared, registry_, id);
    }

    void yield(const T& value) {
        for (auto& shared : snapshot()) {
            std::optional<platform::OneShotEvent> waiting;
            {
                std::lock_guard lock(shared->mutex);
                if (shared->finished)
                    continue;
                shared->items.push_back(value);
                waiting = std::exchange(shared->waiting, std::nullopt);
            }
            if (waiting)
                waiting->set();
        }
    }

    void finishAll() {
        std::map<std::uint64_t, std::shared_ptr<Shared>> streams;
        {
            std::lock_guard lock(registry_->mutex);
            streams.swap(registry_->streams);
        }
        for (auto& [id, shared] : streams) {
            std::optional<platform::OneShotEvent> waiting;
            {
                std::lock_guard lock(shared->mutex);
                shared->finished = true;
                waiting = std::exchange(shared->waiting, std::nullopt);
            }
            if (waiting)
                waiting->set();
        }
    }

    std::size_t streamCount() const {
        std::lock_guard lock(registry_->mutex);
        return registry_->streams.size();
    }

private:
    std::vector<std::shared_ptr<Shared>> snapshot() {
        std::lock_guard lock(registry_->mutex);
        std::vector<std::shared_ptr<Shared>> out;
        for (auto& [id, shared] : registry_->streams)
            out.push_back(shared);
        return out;
    }
    std::shared_ptr<Registry> registry_;
};

} // namespace zentrova::kit
