#pragma once
// What the user edits before a schedule is created or changed, and the call parameters made from it.

#include "kit/Tasks/ScheduleKind.hpp"
#include "kit/Tasks/ScheduleRule.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct ScheduleDraft {
    ScheduleKind kind = ScheduleKind::agent;
    std::optional<std::string> agent;
    std::optional<std::string> projectPath;
    std::string prompt;
    ScheduleRule rule;
    bool enabled = true;

    /// A prompt that is not blank, and for an agent schedule a non-empty agent (not trimmed).
    bool isValid() const;
    /// Parameters of a create call. A reminder never carries an agent or a project folder.
    platform::Json createParams() const;
    /// Parameters of an update call: never "enabled" (pausing is its own call); a reminder clears
    /// the agent and project folder an earlier agent schedule may have left.
    platform::Json updateParams(const std::string& id) const;

    friend bool operator==(const ScheduleDraft&, const ScheduleDraft&) = default;
};

} // namespace zentrova::kit
