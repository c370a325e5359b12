#pragma once
// A reading of this computer's process table for tests that probe real processes: a snapshot cache
// of the test's own over /proc, as the composition root builds the application's.

#include "platform/process/ProcessSnapshotCache.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Clock.hpp"

#include <memory>

namespace zentrova::app::testsupport {

inline std::shared_ptr<const platform::ProcessListing> systemProcessListing() {
    return std::make_shared<platform::ProcessSnapshotCache>(std::make_shared<platform::SystemProcessTable>(),
                                                            platform::SystemClock::shared());
}

} // namespace zentrova::app::testsupport
