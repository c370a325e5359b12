/*
 * Holds one process-wide atomic flag that starts false and is never cleared.
 */
#include "platform/TestRunnerMark.hpp"

#include <atomic>

namespace zentrova::platform {

namespace {
std::atomic<bool> marked{false};
}

void TestRunnerMark::set() {
    marked.store(true);
}

bool TestRunnerMark::isSet() {
    return marked.load();
}

} // namespace zentrova::platform
