#pragma once
// Set once the relay has answered session creation with 426: this client is too old, and no further
// relay session is created until the process restarts.

#include <mutex>

namespace zentrova::kit {

class UpdateRequiredLatch {
public:
    bool value() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set() {
        std::lock_guard lock(mutex_);
        value_ = true;
    }

private:
    mutable std::mutex mutex_;
    bool value_ = false;
};

} // namespace zentrova::kit
