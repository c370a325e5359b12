#pragma once
// The slice switch: per storage slice, which storage serves it. Finished slices are always on; the
// others read their mode from the user-defaults store ("zentrova.db.slice." and the slice name),
// shadow until one is stored.

#include "platform/DefaultsStore.hpp"
#include "store/Conversation/SliceMode.hpp"
#include "store/Conversation/SliceName.hpp"

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::store {

class SliceFlag {
public:
    static constexpr std::string_view keyPrefix = "zentrova.db.slice.";
    static constexpr std::string_view launchArgument = "-dbSlice";

    /// A switch over `defaults`, which must outlive it. The launch arguments set no mode: the
    /// overrides stay empty.
    explicit SliceFlag(platform::DefaultsStore& defaults,
                       const std::vector<std::string>& launchArguments = {});

    SliceMode mode(SliceName slice) const;
    /// The same rules for a slice named by text; text that names no slice is off unless a mode is
    /// stored under its key.
    SliceMode mode(std::string_view slice) const;
    void set(SliceMode mode, SliceName slice);
    /// Removes the stored mode, so the slice returns to its release default.
    void reset(SliceName slice);
    const std::map<SliceName, SliceMode>& overrides() const { return launchOverrides_; }
    platform::DefaultsStore& defaults() const { return *defaults_; }

    static std::string key(SliceName slice);
    static const std::array<SliceName, 12>& all();
    static const std::set<SliceName>& completed();
    static SliceMode releaseDefault(SliceName slice);

private:
    SliceMode storedMode(std::string_view key, SliceMode fallback) const;

    platform::DefaultsStore* defaults_;
    std::map<SliceName, SliceMode> launchOverrides_;
};

} // namespace zentrova::store
