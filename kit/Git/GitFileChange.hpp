#pragma once
// One changed file of a project as the computer's status reply lists it: its path relative to the
// project, its added and removed line counts and the kind of change.

#include "domain/Localization/ZVLanguage.hpp"
#include "platform/WireEnum.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct GitFileChange {
    enum class State { modified, added, deleted, renamed, untracked, conflicted, unknown };
    static constexpr auto stateWire = platform::makeWireTable<State>(
        std::pair{State::modified, "modified"}, std::pair{State::added, "added"},
        std::pair{State::deleted, "deleted"}, std::pair{State::renamed, "renamed"},
        std::pair{State::untracked, "untracked"}, std::pair{State::conflicted, "conflicted"},
        std::pair{State::unknown, "unknown"});

    std::string path;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    State state = State::unknown;

    /// The state of a reply's state text, read leniently: git's short codes ("M", "??", "UU") and
    /// words ("modified", "renamed"); anything else, and no text, is `unknown`.
    static State parseState(const std::optional<std::string>& text);
    /// The shown title of a state.
    static std::string title(State state, domain::ZVLanguage language = domain::ZVLanguage::resolved());

    const std::string& id() const { return path; }
    /// The last component of the path, trailing slashes ignored.
    std::string displayName() const;
    bool hasStats() const { return added > 0 || removed > 0; }
    std::size_t hash() const;

    friend bool operator==(const GitFileChange&, const GitFileChange&) = default;
};

} // namespace zentrova::kit

template <>
struct std::hash<zentrova::kit::GitFileChange> {
    std::size_t operator()(const zentrova::kit::GitFileChange& change) const { return change.hash(); }
};
