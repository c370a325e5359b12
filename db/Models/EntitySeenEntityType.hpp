/*
 * Pairs the two kinds of entity with their stored text. That text is part of the key of
 * entity_seen, so changing it would leave existing rows under the old key.
 */
#pragma once
// What an entity-seen row records (entity_seen.entity_type).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class EntitySeenEntityType { agent, machine };

template <>
struct KXDBStringEnumTraits<EntitySeenEntityType> {
    static constexpr std::string_view typeName = "EntitySeenEntityType";
    static constexpr auto table = platform::makeWireTable<EntitySeenEntityType>(
        std::pair{EntitySeenEntityType::agent, "agent"}, std::pair{EntitySeenEntityType::machine, "machine"});
};

} // namespace zentrova::db
