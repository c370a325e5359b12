/*
 * Maps a diff side to and from its raw string and to a localised name, with decode() adding JSON
 * errors to fromRawValue().
 */
#include "kit/Comments/DiffSide.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

// Matches exactly, so "Old" gives nothing; the strings must agree with rawValue().
std::optional<DiffSide> DiffSides::fromRawValue(std::string_view raw) {
    if (raw == "old")
        return DiffSide::old;
    if (raw == "new")
        return DiffSide::new_;
    return std::nullopt;
}

std::string_view DiffSides::rawValue(DiffSide side) {
    return side == DiffSide::old ? "old" : "new";
}

std::string DiffSides::displayName(DiffSide side) {
    return KitResources::tr(side == DiffSide::old ? "删除侧" : "新增侧");
}

DiffSide DiffSides::decode(const platform::Json& json) {
    // The type check comes first because get_ref below needs a string.
    if (!json.is_string())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "side", "expected a string");
    if (auto side = fromRawValue(json.get_ref<const std::string&>()))
        return *side;
    throw platform::JsonError(platform::JsonError::Code::invalidValue, "side", "not old or new");
}

} // namespace zentrova::kit
