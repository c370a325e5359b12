#include "kit/Realtime/RPCGate.hpp"

#include "kit/Realtime/PendingResult.hpp"
#include "platform/SecureRandom.hpp"

#include <algorithm>
#include <cstdio>

namespace zentrova::kit {

RPCGate::RPCGate()
    : state_(std::make_shared<State>()) {}

RPCGate::~RPCGate() {
    cancelAll();
}

std::string RPCGate::newID() {
    auto b = platform::SecureRandom::bytes(16);
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

platform::Async<std::string> RPCGate::acquire() {
    std::string id = newID();
    std::shared_ptr<PendingResult> continuation;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->owner) {
            state_->owner = id;
            co_return id;
        }
        continuation = std::make_shared<PendingResult>();
        state_->queue.push_back(Waiter{id, continuation});
    }
    std::weak_ptr<State> weak = state_;
    std::function<void()> onCancel = [weak, id] {
        if (auto state = weak.lock())
            dropIn(state, id);
    };
    co_await PendingResult::wait(continuation, std::move(onCancel));
    co_return id;
}

void RPCGate::release(const std::string& id) {
    std::shared_ptr<PendingResult> next;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->owner != id)
            return;
        if (state_->queue.empty()) {
            state_->owner.reset();
        } else {
            state_->owner = state_->queue.front().id;
            next = std::move(state_->queue.front().continuation);
            state_->queue.pop_front();
        }
    }
    if (next)
        next->resolve(true);
}

void RPCGate::drop(const std::string& id) {
    dropIn(state_, id);
}

void RPCGate::dropIn(const std::shared_ptr<State>& state, const std::string& id) {
    std::shared_ptr<PendingResult> dropped;
    {
        std::lock_guard lock(state->mutex);
        auto it = std::find_if(state->queue.begin(), state->queue.end(),
                               [&](const Waiter& w) { return w.id == id; });
        if (it == state->queue.end())
            return;
        dropped = std::move(it->continuation);
        state->queue.erase(it);
    }
    dropped->fail(std::make_exception_ptr(platform::CancellationError()));
}

void RPCGate::cancelAll() {
    std::deque<Waiter> waiters;
    {
        std::lock_guard lock(state_->mutex);
        waiters.swap(state_->queue);
    }
    for (auto& waiter : waiters)
        waiter.continuation->fail(std::make_exception_ptr(platform::CancellationError()));
}

std::optional<std::string> RPCGate::owner() const {
    std::lock_guard lock(state_->mutex);
    return state_->owner;
}

std::vector<std::string> RPCGate::queuedIDs() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& w : state_->queue)
        out.push_back(w.id);
    return out;
}

} // namespace zentrova::kit
