/*
 * Links each container role to its stored text, which is not always the enumerator's spelling:
 * mirrorMac is saved as "mirror_mac". A new role needs an entry in both the enum and the table to
 * be stored and read back.
 */
#pragma once
// What carries a session's process (session.container_role).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class SessionContainerRole { wrapper, mirrorMac, mirrorDaemon, adopted, phoneRemote };

template <>
struct KXDBStringEnumTraits<SessionContainerRole> {
    static constexpr std::string_view typeName = "SessionContainerRole";
    static constexpr auto table = platform::makeWireTable<SessionContainerRole>(
        std::pair{SessionContainerRole::wrapper, "wrapper"},
        std::pair{SessionContainerRole::mirrorMac, "mirror_mac"},
        std::pair{SessionContainerRole::mirrorDaemon, "mirror_daemon"},
        std::pair{SessionContainerRole::adopted, "adopted"},
        std::pair{SessionContainerRole::phoneRemote, "phone_remote"});
};

} // namespace zentrova::db
