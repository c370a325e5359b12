#pragma once
// A task a node runs while it is shown, keyed on a value: the host starts it on the main queue when
// the node appears, cancels it and starts it anew when the key changes, and cancels it when the node
// goes away. A cancelled task ends at its next suspension with CancellationError, which the host
// takes as a quiet end.

#include "platform/runtime/Async.hpp"

#include <functional>
#include <string>

namespace zentrova::ui {

struct KeyedTask {
    /// The value the task is keyed on, as text (two values are the same key when their texts are).
    std::string key;
    std::function<platform::Async<void>()> body;
};

} // namespace zentrova::ui
