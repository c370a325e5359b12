#pragma once
// The switch for typing from the phone as the inject service sees it: the controller writes it on the
// main queue, the service reads it on its own strand, both under the box's lock.

#include <mutex>

namespace zentrova::app {

class InjectEnabledBox {
public:
    explicit InjectEnabledBox(bool initial)
        : stored_(initial) {}
    InjectEnabledBox(const InjectEnabledBox&) = delete;
    InjectEnabledBox& operator=(const InjectEnabledBox&) = delete;

    bool get() const {
        std::lock_guard lock(mutex_);
        return stored_;
    }
    void set(bool value) {
        std::lock_guard lock(mutex_);
        stored_ = value;
    }

private:
    mutable std::mutex mutex_;
    bool stored_;
};

} // namespace zentrova::app
