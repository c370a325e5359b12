#pragma once
// How a session's content key is held; "tombstone" once its conversation is purged (session.key_scheme).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class SessionKeyScheme { legacy, box, derivedV1, tombstone };

template <>
struct KXDBStringEnumTraits<SessionKeyScheme> {
    static constexpr std::string_view typeName = "SessionKeyScheme";
    static constexpr auto table = platform::makeWireTable<SessionKeyScheme>(
        std::pair{SessionKeyScheme::legacy, "legacy"}, std::pair{SessionKeyScheme::box, "box"},
        std::pair{SessionKeyScheme::derivedV1, "derived-v1"},
        std::pair{SessionKeyScheme::tombstone, "tombstone"});
};

} // namespace zentrova::db
