#pragma once
// The names and limits of the shadow comparison's diagnostics.

#include <string_view>

namespace zentrova::store {

struct ShadowCompareDefaults {
    static constexpr std::string_view eventKind = "db_shadow_mismatch";
    static constexpr std::string_view statKeyPrefix = "db_shadow_mismatch.";
    static constexpr int maxEventsPerSlicePerDay = 20;
};

} // namespace zentrova::store
