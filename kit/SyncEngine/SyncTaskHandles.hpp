#pragma once
// What the sync engine and its parts share about their tasks: cancelling the kept task handles (one
// optional handle, one entry of a map of handles by key, or a whole map; a cancelled handle is dropped
// with its entry) and a part's check that its state is touched on the engine's strand; a running task
// asks `platform::taskCancelled` whether it was asked to stop.

#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Runtime.hpp"

#include <cstdio>
#include <cstdlib>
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

/// Debug builds abort, naming `what`, when a part's state is touched off the engine's strand.
inline void requireStrand([[maybe_unused]] const platform::Actor& actor, [[maybe_unused]] const char* what) {
#ifndef NDEBUG
    if (!actor.isOnStrand()) {
        std::fprintf(stderr, "%s touched off the engine's strand\n", what);
        std::abort();
    }
#endif
}

} // namespace zentrova::kit::sync_tasks
