#pragma once
// The mirror settings the engines read at every pass, shared between the controller (main queue) and
// the engines' strands. The lock is held only to copy or replace the value.

#include "app/Sessions/TerminalMirrorSettings.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace zentrova::app {

class MirrorSettingsBox {
public:
    explicit MirrorSettingsBox(TerminalMirrorSettings value = {})
        : value_(std::move(value)) {}

    TerminalMirrorSettings value() const {
        std::lock_guard lock(lock_);
        return value_;
    }
    bool enabled() const {
        std::lock_guard lock(lock_);
        return value_.enabled;
    }
    /// Each setter replaces one field under one hold of the lock, so two writers never lose the
    /// other's field.
    void setEnabled(bool enabled) {
        std::lock_guard lock(lock_);
        value_.enabled = enabled;
    }
    void setExcludedProjects(std::vector<std::string> projects) {
        std::lock_guard lock(lock_);
        value_.excludedProjects = std::move(projects);
    }

private:
    mutable std::mutex lock_;
    TerminalMirrorSettings value_;
};

} // namespace zentrova::app
