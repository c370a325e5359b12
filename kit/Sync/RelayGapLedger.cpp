#include "kit/Sync/RelayGapLedger.hpp"

namespace zentrova::kit {

namespace {

using platform::DefaultsValue;

/// Every value an array of strings, else nothing at all.
std::map<std::string, std::set<std::string>> loadClosedGaps(const platform::DefaultsStore& store) {
    const auto stored = store.value(RelayGapLedger::defaultsKey);
    const auto* dictionary = stored ? stored->asDictionary() : nullptr;
    if (!dictionary)
        return {};
    std::map<std::string, std::set<std::string>> out;
    for (const auto& [session, value] : *dictionary) {
        const auto* keys = value.asArray();
        if (!keys)
            return {};
        auto& set = out[session];
        for (const auto& key : *keys) {
            const auto* text = key.asString();
            if (!text)
                return {};
            set.insert(*text);
        }
    }
    return out;
}

} // namespace

RelayGapLedger::RelayGapLedger(std::shared_ptr<platform::DefaultsStore> defaults)
    : defaults_(std::move(defaults)) {
    if (defaults_)
        closed_ = loadClosedGaps(*defaults_);
}

bool RelayGapLedger::isClosed(const std::string& sessionId, const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = closed_.find(sessionId);
    return found != closed_.end() && found->second.contains(key);
}

void RelayGapLedger::close(const std::string& sessionId, const std::string& key) {
    std::lock_guard lock(mutex_);
    closed_[sessionId].insert(key);
    auto total = [&] {
        std::size_t n = 0;
        for (const auto& [session, keys] : closed_)
            n += keys.size();
        return n;
    };
    for (std::size_t count = total(); count > maxKeys;) {
        // The map is ordered by id: the first entry that is not the current session goes.
        auto victim = closed_.begin();
        if (victim != closed_.end() && victim->first == sessionId)
            ++victim;
        if (victim == closed_.end())
            break;
        count -= victim->second.size();
        closed_.erase(victim);
    }
    persistLocked();
}

void RelayGapLedger::forget(const std::set<std::string>& sessionIds) {
    std::lock_guard lock(mutex_);
    bool removed = false;
    for (const auto& id : sessionIds)
        removed = closed_.erase(id) > 0 || removed;
    if (removed)
        persistLocked();
}

void RelayGapLedger::forgetAll() {
    std::lock_guard lock(mutex_);
    closed_.clear();
    persistLocked();
}

void RelayGapLedger::persistLocked() {
    if (!defaults_)
        return;
    DefaultsValue::Dictionary dictionary;
    for (const auto& [session, keys] : closed_) {
        // A std::set iterates in ascending order, so the stored arrays are sorted.
        DefaultsValue::Array array(keys.begin(), keys.end());
        dictionary.emplace(session, std::move(array));
    }
    defaults_->set(defaultsKey, std::move(dictionary));
}

} // namespace zentrova::kit
