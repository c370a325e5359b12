#pragma once
// The ticks of one followed conversation: each says "read it again" and carries nothing. One tick at
// most waits for the consumer; a tick that arrives while one waits replaces it, so a burst of changes
// during a reload becomes one reload. Dropping the stream cancels the feed that fills it.

#include "platform/runtime/Async.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"

#include <memory>
#include <mutex>
#include <optional>

namespace zentrova::app {

class ConversationTickStream {
public:
    struct Slot {
        std::mutex mutex;
        bool waiting = false;
        bool ended = false;
        std::optional<platform::OneShotEvent> wake;
    };

    /// The producing end, held by the feed.
    class Producer {
    public:
        explicit Producer(std::shared_ptr<Slot> slot)
            : slot_(std::move(slot)) {}
        /// Leaves one tick waiting (replacing a waiting one); nothing once the stream ended.
        void tick() const;
        /// Ends the stream: a consumer that takes the waiting tick, if any, sees the end next.
        void finish() const;

    private:
        std::shared_ptr<Slot> slot_;
    };

    ConversationTickStream();
    ConversationTickStream(ConversationTickStream&& other) noexcept;
    ConversationTickStream& operator=(ConversationTickStream&& other) noexcept;
    ConversationTickStream(const ConversationTickStream&) = delete;
    ConversationTickStream& operator=(const ConversationTickStream&) = delete;
    ~ConversationTickStream();

    /// True for a tick, false once the stream has ended. Throws CancellationError when the awaiting
    /// task is cancelled; the stream stays usable.
    platform::Async<bool> next();
    /// A tick waits to be taken.
    bool hasWaitingTick() const;
    /// The feed has ended the stream.
    bool ended() const;

    Producer producer() const { return Producer(slot_); }
    /// The task the stream cancels when it is dropped.
    void attach(platform::TaskHandle feed) { feed_ = std::move(feed); }

private:
    std::shared_ptr<Slot> slot_;
    platform::TaskHandle feed_;
};

} // namespace zentrova::app
