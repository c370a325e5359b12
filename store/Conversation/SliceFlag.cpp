/*
 * Resolves the mode of a storage slice in a fixed order: a completed slice is on whatever is
 * stored, then a launch override counts, then the stored word, then the release default. Storing
 * or removing a mode touches the defaults store alone, so for a completed slice it does not change
 * the answer.
 */
#include "store/Conversation/SliceFlag.hpp"

#include <algorithm>

namespace zentrova::store {

SliceMode parseSliceMode(std::optional<std::string_view> text) {
    if (text == "on")
        return SliceMode::on;
    if (text == "shadow")
        return SliceMode::shadow;
    return SliceMode::off;
}

SliceFlag::SliceFlag(platform::DefaultsStore& defaults, const std::vector<std::string>&)
    : defaults_(&defaults) {}

std::string SliceFlag::key(SliceName slice) {
    return std::string(keyPrefix) + std::string(db::rawValue(slice));
}

const std::array<SliceName, 12>& SliceFlag::all() {
    static const std::array<SliceName, 12> slices = [] {
        std::array<SliceName, 12> out{};
        auto cases = db::allCases<SliceName>();
        // The copy is unchecked and needs the enum table to hold no more entries than the array's
        // twelve.
        std::copy(cases.begin(), cases.end(), out.begin());
        return out;
    }();
    return slices;
}

const std::set<SliceName>& SliceFlag::completed() {
    static const std::set<SliceName> finished = [] {
        std::set<SliceName> out(all().begin(), all().end());
        // Settings is the one slice left out, so it alone gets past the completed test and has
        // shadow as its release default.
        out.erase(SliceName::settings);
        return out;
    }();
    return finished;
}

SliceMode SliceFlag::releaseDefault(SliceName slice) {
    return completed().count(slice) ? SliceMode::on : SliceMode::shadow;
}

// The fallback serves a missing key only: a stored "ON" or a stored number gives off, even where
// the fallback is shadow.
SliceMode SliceFlag::storedMode(std::string_view key, SliceMode fallback) const {
    auto stored = defaults_->value(key);
    if (!stored)
        return fallback;
    const std::string* text = stored->asString();
    // A stored value of another kind is no mode word.
    return parseSliceMode(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

SliceMode SliceFlag::mode(SliceName slice) const {
    if (completed().count(slice))
        return SliceMode::on;
    if (auto found = launchOverrides_.find(slice); found != launchOverrides_.end())
        return found->second;
    return storedMode(key(slice), releaseDefault(slice));
}

SliceMode SliceFlag::mode(std::string_view slice) const {
    if (auto named = db::fromRawValue<SliceName>(slice))
        return mode(*named);
    return storedMode(std::string(keyPrefix) + std::string(slice), SliceMode::off);
}

void SliceFlag::set(SliceMode mode, SliceName slice) {
    defaults_->set(key(slice), std::string(db::rawValue(mode)));
}

void SliceFlag::reset(SliceName slice) {
    defaults_->remove(key(slice));
}

} // namespace zentrova::store
