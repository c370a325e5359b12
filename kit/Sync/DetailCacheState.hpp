#pragma once
// How much of a session's history the local message cache holds, with its stored words.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class DetailCacheState { none, loading, partial, full };

inline constexpr auto detailCacheStateWire = platform::makeWireTable<DetailCacheState>(
    std::pair{DetailCacheState::none, "none"}, std::pair{DetailCacheState::loading, "loading"},
    std::pair{DetailCacheState::partial, "partial"}, std::pair{DetailCacheState::full, "full"});

/// The state stored as exactly `text`; nothing for any other word ("Partial", "").
inline std::optional<DetailCacheState> detailCacheState(std::string_view text) {
    return detailCacheStateWire.parse(text);
}

} // namespace zentrova::kit
