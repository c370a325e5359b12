#pragma once
// Cancelling the engine's kept task handles: one optional handle, one entry of a map of handles by
// key, or a whole map. A cancelled handle is dropped with its entry.

#include "platform/runtime/Runtime.hpp"

#include <optional>

namespace zentrova::kit::sync_tasks {

inline void cancelOne(std::optional<platform::TaskHandle>& task) {
    if (task)
        task->cancel();
    task.reset();
}

template <typename Map, typename Key>
void removeAndCancel(Map& tasks, const Key& key) {
    auto it = tasks.find(key);
    if (it == tasks.end())
        return;
    it->second.cancel();
    tasks.erase(it);
}

template <typename Map>
void cancelAll(Map& tasks) {
    for (auto& entry : tasks)
        entry.second.cancel();
    tasks.clear();
}

} // namespace zentrova::kit::sync_tasks
