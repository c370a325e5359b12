#pragma once
// The log format a configured usage source reads (usage_source_config.format).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class UsageSourceFormat { jsonl };

template <>
struct KXDBStringEnumTraits<UsageSourceFormat> {
    static constexpr std::string_view typeName = "UsageSourceFormat";
    static constexpr auto table =
        platform::makeWireTable<UsageSourceFormat>(std::pair{UsageSourceFormat::jsonl, "jsonl"});
};

} // namespace zentrova::db
