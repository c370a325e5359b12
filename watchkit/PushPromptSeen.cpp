#include "watchkit/PushPromptSeen.hpp"

namespace zentrova::watch {

PushPromptSeen::PushPromptSeen(std::map<std::string, double> entries)
    : entries_(std::move(entries)) {
    rebuildIndex();
}

PushPromptSeen::PushPromptSeen(const PushPromptSeen& other)
    : entries_(other.entries_) {
    rebuildIndex();
}

PushPromptSeen& PushPromptSeen::operator=(const PushPromptSeen& other) {
    if (this != &other) {
        entries_ = other.entries_;
        rebuildIndex();
    }
    return *this;
}

std::map<std::string, double> PushPromptSeen::release() {
    byTime_.clear();
    return std::exchange(entries_, {});
}

void PushPromptSeen::rebuildIndex() {
    byTime_.clear();
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
        byTime_.emplace(entry->second, entry);
}

void PushPromptSeen::dropOlderThan(std::chrono::duration<double> window, double now) {
    // now - time falls as time grows, so the expired keys are the oldest ones.
    while (!byTime_.empty() && now - byTime_.begin()->first >= window.count()) {
        const auto entry = byTime_.begin()->second;
        byTime_.erase(byTime_.begin());
        entries_.erase(entry);
    }
}

void PushPromptSeen::keepNewest(std::size_t count) {
    while (byTime_.size() > count) {
        const auto entry = byTime_.begin()->second;
        byTime_.erase(byTime_.begin());
        entries_.erase(entry);
    }
}

void PushPromptSeen::record(const std::string& key, double time) {
    const auto [entry, inserted] = entries_.try_emplace(key, time);
    if (!inserted) {
        byTime_.erase({entry->second, entry});
        entry->second = time;
    }
    byTime_.emplace(time, entry);
}

} // namespace zentrova::watch
