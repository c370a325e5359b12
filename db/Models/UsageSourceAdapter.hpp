#pragma once
// The kind of usage reader configured for an agent (usage_source_config.adapter).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class UsageSourceAdapter { builtin, customJSONL };

template <>
struct KXDBStringEnumTraits<UsageSourceAdapter> {
    static constexpr std::string_view typeName = "UsageSourceAdapter";
    static constexpr auto table = platform::makeWireTable<UsageSourceAdapter>(
        std::pair{UsageSourceAdapter::builtin, "builtin"},
        std::pair{UsageSourceAdapter::customJSONL, "custom_jsonl"});
};

} // namespace zentrova::db
