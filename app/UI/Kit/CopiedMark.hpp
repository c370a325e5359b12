#pragma once
// The "已复制" a copy button shows for a moment after its press: the flag is set at once and cleared
// after its time on the main queue, however the wait ends, and the host is asked to draw again (the
// end comes outside any click).

#include "platform/runtime/Async.hpp"
#include "platform/ui/Binding.hpp"

#include <chrono>
#include <memory>

namespace zentrova::platform {
class Sleeper;
}

namespace zentrova::app {

struct CopiedMark {
    static constexpr std::chrono::milliseconds duration{1500};

    /// Sets `flag` and clears it `duration` later. An earlier clearing is not cancelled: after two
    /// quick copies the first one ends the mark. Without a sleeper the mark stays until the view's
    /// state is made anew.
    static void show(ui::State<bool> flag, platform::Executor main,
                     std::shared_ptr<platform::Sleeper> sleeper, ui::Action redraw);
};

} // namespace zentrova::app
