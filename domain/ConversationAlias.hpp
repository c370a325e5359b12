#pragma once
// Another name under which a conversation is known (a relay session id, a tag, an agent's native id,
// a lineage link, an earlier machine id) and who recorded it.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::domain {

enum class ConversationAliasKind { session, tag, native, lineage, legacyMachine };
enum class ConversationAliasSource { wrapper, daemonMirror, macMirror, phone, server, backfill };

inline constexpr auto conversationAliasKindWire = platform::makeWireTable<ConversationAliasKind>(
    std::pair{ConversationAliasKind::session, "session"}, std::pair{ConversationAliasKind::tag, "tag"},
    std::pair{ConversationAliasKind::native, "native"}, std::pair{ConversationAliasKind::lineage, "lineage"},
    std::pair{ConversationAliasKind::legacyMachine, "legacy_machine"});

inline constexpr auto conversationAliasSourceWire = platform::makeWireTable<ConversationAliasSource>(
    std::pair{ConversationAliasSource::wrapper, "wrapper"},
    std::pair{ConversationAliasSource::daemonMirror, "daemon_mirror"},
    std::pair{ConversationAliasSource::macMirror, "mac_mirror"},
    std::pair{ConversationAliasSource::phone, "phone"}, std::pair{ConversationAliasSource::server, "server"},
    std::pair{ConversationAliasSource::backfill, "backfill"});

struct ConversationAlias {
    ConversationAliasKind kind = ConversationAliasKind::session;
    std::string value;
    std::string conversationID;
    ConversationAliasSource source = ConversationAliasSource::wrapper;
    std::int64_t createdMs = 0;
    friend bool operator==(const ConversationAlias&, const ConversationAlias&) = default;
};

void to_json(platform::Json& j, ConversationAliasKind v);
void from_json(const platform::Json& j, ConversationAliasKind& v);
void to_json(platform::Json& j, ConversationAliasSource v);
void from_json(const platform::Json& j, ConversationAliasSource& v);
void to_json(platform::Json& j, const ConversationAlias& v);
void from_json(const platform::Json& j, ConversationAlias& v);

} // namespace zentrova::domain

template <>
struct std::hash<zentrova::domain::ConversationAlias> {
    std::size_t operator()(const zentrova::domain::ConversationAlias& v) const noexcept {
        std::size_t h = static_cast<std::size_t>(v.kind);
        h = h * 31 + std::hash<std::string>{}(v.value);
        h = h * 31 + std::hash<std::string>{}(v.conversationID);
        h = h * 31 + static_cast<std::size_t>(v.source);
        return h * 31 + std::hash<std::int64_t>{}(v.createdMs);
    }
};
