#include "app/ZentrovaModel.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

// Permissions and the login item's actions are not wired yet: a probe changes nothing, and the
// automatic registration registers nothing.
void ZentrovaModel::refreshPermissions(bool) {}

platform::Async<void> ZentrovaModel::registerLoginItemAutomatically(bool) {
    co_return;
}

} // namespace zentrova::app
