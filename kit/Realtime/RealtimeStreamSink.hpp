#pragma once
// Fan-out of the realtime client's states and events: every stream made from a sink receives, in
// order and without bound, the values yielded after it was made (no replay). A stream ends when the
// sink finishes it, or quietly when the sink is gone; letting go of a stream unregisters it.

#include "platform/runtime/AsyncChannel.hpp"

#include <cstdint>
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
    RealtimeStream(RealtimeStream&& other) noexcept
        : channel_(std::exchange(other.channel_, std::nullopt))
        , registry_(std::move(other.registry_))
        , id_(std::exchange(other.id_, 0)) {}
    RealtimeStream& operator=(RealtimeStream&& other) noexcept {
        if (this != &other) {
            unregister();
            channel_ = std::exchange(other.channel_, std::nullopt);
            registry_ = std::move(other.registry_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~RealtimeStream() { unregister(); }

    /// The next value, or nothing once the stream has ended. Throws CancellationError when the
    /// awaiting task is cancelled; the stream stays usable.
    platform::Async<std::optional<T>> next() { return channel_->next(); }

    /// Values already delivered and not yet taken.
    std::size_t buffered() const { return channel_->buffered(); }

private:
    friend class RealtimeStreamSink<T>;
    using Channel = platform::AsyncChannel<T>;
    struct Registry {
        std::mutex mutex;
        std::uint64_t nextID = 1;
        std::map<std::uint64_t, Channel> streams;
    };
    RealtimeStream(Channel channel, std::weak_ptr<Registry> registry, std::uint64_t id)
        : channel_(std::move(channel))
        , registry_(std::move(registry))
        , id_(id) {}

    void unregister() noexcept {
        if (!channel_)
            return;
        if (auto registry = registry_.lock()) {
            std::lock_guard lock(registry->mutex);
            registry->streams.erase(id_);
        }
    }

    // Empty only in a stream moved from.
    std::optional<Channel> channel_;
    std::weak_ptr<Registry> registry_;
    std::uint64_t id_ = 0;
};

template <typename T>
class RealtimeStreamSink {
    using Stream = RealtimeStream<T>;
    using Channel = typename Stream::Channel;
    using Registry = typename Stream::Registry;

public:
    RealtimeStreamSink()
        : registry_(std::make_shared<Registry>()) {}
    RealtimeStreamSink(const RealtimeStreamSink&) = delete;
    RealtimeStreamSink& operator=(const RealtimeStreamSink&) = delete;
    ~RealtimeStreamSink() { finishAll(); }

    Stream makeStream() {
        Channel channel;
        std::lock_guard lock(registry_->mutex);
        auto id = registry_->nextID++;
        registry_->streams.emplace(id, channel);
        return Stream(channel, registry_, id);
    }

    void yield(const T& value) {
        for (auto& channel : snapshot())
            channel.send(value);
    }

    void finishAll() {
        std::map<std::uint64_t, Channel> streams;
        {
            std::lock_guard lock(registry_->mutex);
            streams.swap(registry_->streams);
        }
        for (auto& [id, channel] : streams)
            channel.finish();
    }

    std::size_t streamCount() const {
        std::lock_guard lock(registry_->mutex);
        return registry_->streams.size();
    }

private:
    std::vector<Channel> snapshot() {
        std::lock_guard lock(registry_->mutex);
        std::vector<Channel> out;
        for (auto& [id, channel] : registry_->streams)
            out.push_back(channel);
        return out;
    }
    std::shared_ptr<Registry> registry_;
};

} // namespace zentrova::kit
