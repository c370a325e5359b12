/*
 * Pairs each reason for a first sighting with its stored text. Enumerators can be renamed freely,
 * but the texts have to stay as existing rows hold them. A fresh EntitySeen starts with installed,
 * the first one.
 */
#pragma once
// Why an entity was first seen (entity_seen.seen_via).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class EntitySeenVia { installed, conversation, usage, imported };

template <>
struct KXDBStringEnumTraits<EntitySeenVia> {
    static constexpr std::string_view typeName = "EntitySeenVia";
    static constexpr auto table = platform::makeWireTable<EntitySeenVia>(
        std::pair{EntitySeenVia::installed, "installed"},
        std::pair{EntitySeenVia::conversation, "conversation"}, std::pair{EntitySeenVia::usage, "usage"},
        std::pair{EntitySeenVia::imported, "imported"});
};

} // namespace zentrova::db
