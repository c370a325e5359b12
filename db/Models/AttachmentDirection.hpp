#pragma once
// The direction column of the first schema's attachment table, which a later migration drops.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class AttachmentDirection { toAgent, fromAgent };

template <>
struct KXDBStringEnumTraits<AttachmentDirection> {
    static constexpr std::string_view typeName = "AttachmentDirection";
    static constexpr auto table =
        platform::makeWireTable<AttachmentDirection>(std::pair{AttachmentDirection::toAgent, "to_agent"},
                                                     std::pair{AttachmentDirection::fromAgent, "from_agent"});
};

} // namespace zentrova::db
