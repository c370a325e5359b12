#include "domain/ConversationAlias.hpp"

#include "platform/Json.hpp"

namespace zentrova::domain {

namespace json = platform::json;
using platform::JsonError;

namespace {

template <typename Table>
auto parseWire(const platform::Json& j, const Table& table, const char* what) {
    if (!j.is_string())
        throw JsonError(JsonError::Code::wrongType, what, "expected string");
    auto value = table.parse(j.template get<std::string>());
    if (!value)
        throw JsonError(JsonError::Code::invalidValue, what,
                        "unknown value \"" + j.template get<std::string>() + "\"");
    return *value;
}

} // namespace

void to_json(platform::Json& j, ConversationAliasKind v) {
    j = std::string(conversationAliasKindWire.name(v));
}
void from_json(const platform::Json& j, ConversationAliasKind& v) {
    v = parseWire(j, conversationAliasKindWire, "kind");
}
void to_json(platform::Json& j, ConversationAliasSource v) {
    j = std::string(conversationAliasSourceWire.name(v));
}
void from_json(const platform::Json& j, ConversationAliasSource& v) {
    v = parseWire(j, conversationAliasSourceWire, "source");
}

void to_json(platform::Json& j, const ConversationAlias& v) {
    j = platform::Json{{"kind", v.kind},
                       {"value", v.value},
                       {"conversation_id", v.conversationID},
                       {"source", v.source},
                       {"created_ms", v.createdMs}};
}

void from_json(const platform::Json& j, ConversationAlias& v) {
    json::requireObject(j, "conversation alias");
    v.kind = json::requiredMember(j, "kind").get<ConversationAliasKind>();
    v.value = json::requiredString(j, "value");
    v.conversationID = json::requiredString(j, "conversation_id");
    v.source = json::requiredMember(j, "source").get<ConversationAliasSource>();
    v.createdMs = json::requiredInt(j, "created_ms");
}

} // namespace zentrova::domain
