#pragma once
// Holds the current wrapper command between the application model (writer) and the inject service
// (reader); nothing stored means handoffs cannot run.

#include "app/Inject/Handoff/HandoffPeltoCommand.hpp"

#include <mutex>
#include <optional>

namespace zentrova::app {

class HandoffCommandBox {
public:
    std::optional<HandoffPeltoCommand> get() const {
        std::lock_guard guard(lock_);
        return stored_;
    }
    void set(std::optional<HandoffPeltoCommand> command) {
        std::lock_guard guard(lock_);
        stored_ = std::move(command);
    }

private:
    mutable std::mutex lock_;
    std::optional<HandoffPeltoCommand> stored_;
};

} // namespace zentrova::app
