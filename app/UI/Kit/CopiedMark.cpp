#include "app/UI/Kit/CopiedMark.hpp"

#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace {

/// Its arguments live in the coroutine's frame, not in the closure that started it.
platform::Async<void> endCopied(ui::State<bool> flag, std::shared_ptr<platform::Sleeper> sleeper,
                                ui::Action redraw) {
    try {
        co_await sleeper->sleep(CopiedMark::duration);
    } catch (...) {
        // A cancelled or failed wait clears the mark all the same.
    }
    flag.set(false);
    if (redraw)
        redraw();
}

} // namespace

void CopiedMark::show(ui::State<bool> flag, platform::Executor main,
                      std::shared_ptr<platform::Sleeper> sleeper, ui::Action redraw) {
    flag.set(true);
    if (!sleeper)
        return;
    platform::Runtime::spawn(main, [flag, sleeper, redraw] { return endCopied(flag, sleeper, redraw); });
}

} // namespace zentrova::app
