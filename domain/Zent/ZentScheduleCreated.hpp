#pragma once
// The schedule that the always-on assistant announces when its schedule-creating tool succeeds. Only the
// tool's name is here so far: transcripts keep that tool's whole result, from which the schedule is read.

#include <string_view>

namespace zentrova::domain {

struct ZentScheduleCreated {
    /// The assistant's tool whose result announces a created schedule.
    static constexpr std::string_view toolName = "cronjob";
};

} // namespace zentrova::domain
