/*
 * Keeps an ordered list of unique session ids that can be loaded from and saved to a defaults
 * store. The constructor and rekey go through cleaned, mark upholds the same rules by itself, and
 * forget and prune only remove entries. Changes stay in memory until the caller runs save.
 */
#include "liveactivity/LiveActivityOriginLog.hpp"

#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::activity {

namespace text = platform::text;

std::vector<std::string> LiveActivityOriginLog::cleaned(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    std::set<std::string> taken;
    for (const auto& id : ids) {
        // Counts accepted ids, so blanks and repeats use up none of the places.
        if (out.size() >= limit)
            break;
        std::string trimmed = text::trim(id, text::isSpaceOrNewline);
        // The first of several equal ids stays, which is the most recent one in this order.
        if (trimmed.empty() || !taken.insert(trimmed).second)
            continue;
        out.push_back(std::move(trimmed));
    }
    return out;
}

LiveActivityOriginLog::LiveActivityOriginLog(const std::vector<std::string>& sessionIDs)
    : sessionIDs_(cleaned(sessionIDs)) {}

LiveActivityOriginLog LiveActivityOriginLog::load(const platform::DefaultsStore& defaults) {
    const auto value = defaults.value(defaultsKey);
    const auto* array = value ? value->asArray() : nullptr;
    if (array == nullptr)
        return {};
    std::vector<std::string> ids;
    for (const auto& element : *array) {
        const std::string* id = element.asString();
        // A single element that is not text discards the whole list, not just itself.
        if (id == nullptr)
            return {};
        ids.push_back(*id);
    }
    return LiveActivityOriginLog(ids);
}

void LiveActivityOriginLog::save(platform::DefaultsStore& defaults) const {
    platform::DefaultsValue::Array array;
    for (const auto& id : sessionIDs_)
        array.emplace_back(id);
    defaults.set(defaultsKey, std::move(array));
}

// Compares exactly; stored ids are trimmed, so an argument with outer whitespace finds nothing.
bool LiveActivityOriginLog::contains(std::string_view id) const {
    return std::find(sessionIDs_.begin(), sessionIDs_.end(), id) != sessionIDs_.end();
}

void LiveActivityOriginLog::mark(std::string_view id) {
    std::string trimmed = text::trim(id, text::isSpaceOrNewline);
    if (trimmed.empty())
        return;
    // Removing the old entry first keeps the id unique. If 40 others are present, the insert makes
    // 41 and the resize drops the oldest at the back.
    std::erase(sessionIDs_, trimmed);
    sessionIDs_.insert(sessionIDs_.begin(), std::move(trimmed));
    if (sessionIDs_.size() > limit)
        sessionIDs_.resize(limit);
}

void LiveActivityOriginLog::forget(std::string_view id) {
    std::erase_if(sessionIDs_, [&](const std::string& entry) { return entry == id; });
}

bool LiveActivityOriginLog::prune(const std::set<std::string>& known) {
    if (known.empty())
        return false;
    const std::size_t before = sessionIDs_.size();
    std::erase_if(sessionIDs_, [&](const std::string& entry) { return !known.contains(entry); });
    return sessionIDs_.size() != before;
}

bool LiveActivityOriginLog::rekey(const std::map<std::string, std::string>& renames) {
    if (sessionIDs_.empty() || renames.empty())
        return false;
    bool changed = false;
    // Each id is looked up once, so with a→b and b→c an entry a becomes b, not c.
    std::vector<std::string> renamed = sessionIDs_;
    for (auto& id : renamed)
        if (const auto found = renames.find(id); found != renames.end() && found->second != id) {
            id = found->second;
            changed = true;
        }
    if (!changed)
        return false;
    // Two ids may now be equal: [a, b] with a→b gives [b, b], which cleaning reduces to [b].
    sessionIDs_ = cleaned(renamed);
    return true;
}

} // namespace zentrova::activity
