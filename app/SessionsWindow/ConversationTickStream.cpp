/*
 * Passes wake-ups from a feed to one consumer through a shared, mutex-guarded slot. The producer
 * sets a flag and fires the wake event the consumer left there; the consumer takes the flag or
 * leaves a new event and waits. The slot has room for one event, so only one next() may wait at a
 * time.
 */
#include "app/SessionsWindow/ConversationTickStream.hpp"

namespace zentrova::app {

void ConversationTickStream::Producer::tick() const {
    std::optional<platform::OneShotEvent> wake;
    {
        std::lock_guard lock(slot_->mutex);
        if (slot_->ended)
            return;
        slot_->waiting = true;
        // Taken out under the lock but fired after it is released, so the woken consumer does not
        // run into a mutex still held here.
        wake.swap(slot_->wake);
    }
    if (wake)
        wake->set();
}

void ConversationTickStream::Producer::finish() const {
    std::optional<platform::OneShotEvent> wake;
    {
        std::lock_guard lock(slot_->mutex);
        slot_->ended = true;
        wake.swap(slot_->wake);
    }
    if (wake)
        wake->set();
}

ConversationTickStream::ConversationTickStream()
    : slot_(std::make_shared<Slot>()) {}

ConversationTickStream::ConversationTickStream(ConversationTickStream&& other) noexcept
    : slot_(std::move(other.slot_))
    , feed_(std::move(other.feed_)) {
    // Emptied so that the moved-from stream cannot cancel the feed that now belongs to this one.
    other.feed_ = {};
}

ConversationTickStream& ConversationTickStream::operator=(ConversationTickStream&& other) noexcept {
    if (this != &other) {
        if (feed_.isValid())
            feed_.cancel();
        slot_ = std::move(other.slot_);
        feed_ = std::move(other.feed_);
        other.feed_ = {};
    }
    return *this;
}

ConversationTickStream::~ConversationTickStream() {
    if (feed_.isValid())
        feed_.cancel();
}

platform::Async<bool> ConversationTickStream::next() {
    // Its own reference keeps the slot alive across the wait, even if the stream is moved or
    // dropped meanwhile.
    auto slot = slot_;
    for (;;) {
        platform::OneShotEvent wake;
        {
            std::lock_guard lock(slot->mutex);
            // Checked before the end, so a tick left just before finish() is still delivered.
            if (slot->waiting) {
                slot->waiting = false;
                co_return true;
            }
            if (slot->ended)
                co_return false;
            // Stored under the same lock as the checks, so no tick can slip in between them
            // unnoticed.
            slot->wake = wake;
        }
        co_await wake.wait();
    }
}

bool ConversationTickStream::hasWaitingTick() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->waiting;
}

bool ConversationTickStream::ended() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->ended;
}

} // namespace zentrova::app
