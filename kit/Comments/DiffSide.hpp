#pragma once
// The two sides of a diff a comment can be anchored to; in JSON its raw value "old" or "new".

#include "platform/JsonFwd.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

enum class DiffSide { old, new_ };

struct DiffSides {
    static constexpr std::array<DiffSide, 2> allCases{DiffSide::old, DiffSide::new_};

    static std::optional<DiffSide> fromRawValue(std::string_view raw);
    static std::string_view rawValue(DiffSide side);
    /// The side's localised name, looked up each time.
    static std::string displayName(DiffSide side);
    /// Throws JsonError for anything but the string "old" or "new".
    static DiffSide decode(const platform::Json& json);
};

} // namespace zentrova::kit
