/*
 * Converts the status enums to and from their JSON strings and gives a status its display word.
 * Writing and reading go through the same wire table for each enum, so a written value reads back
 * unchanged. Reading differs in strictness: an unknown conversation status is tolerated, while the
 * other three enums reject unknown text with an error.
 */
#include "domain/ConversationStatus.hpp"

#include "domain/Localization/Glossary.hpp"
#include "platform/Json.hpp"

namespace zentrova::domain {

using platform::JsonError;

namespace {

// Throws before anything is returned, so the caller's target keeps its old value on unknown text.
// The field name in what goes into the error.
template <typename Table>
auto parseStrict(const platform::Json& j, const Table& table, const char* what) {
    std::string text = platform::json::stringElement(j, what);
    auto value = table.parse(text);
    if (!value)
        throw JsonError(JsonError::Code::invalidValue, what, "unknown value \"" + text + "\"");
    return *value;
}

} // namespace

std::string label(ConversationStatus status) {
    return Glossary::status(status);
}

void to_json(platform::Json& j, ConversationStatus v) {
    j = std::string(conversationStatusWire.name(v));
}
void from_json(const platform::Json& j, ConversationStatus& v) {
    // A status word this build does not know, such as "paused", becomes running instead of failing
    // the whole read.
    v = conversationStatusWire.parse(platform::json::stringElement(j, "status"))
            .value_or(ConversationStatus::running);
}
void to_json(platform::Json& j, ConversationMachineState v) {
    j = std::string(conversationMachineStateWire.name(v));
}
void from_json(const platform::Json& j, ConversationMachineState& v) {
    v = parseStrict(j, conversationMachineStateWire, "machine");
}
void to_json(platform::Json& j, ConversationTurnOutcome v) {
    j = std::string(conversationTurnOutcomeWire.name(v));
}
void from_json(const platform::Json& j, ConversationTurnOutcome& v) {
    v = parseStrict(j, conversationTurnOutcomeWire, "last_turn_outcome");
}
void to_json(platform::Json& j, ConversationTerminalScreen v) {
    j = std::string(conversationTerminalScreenWire.name(v));
}
void from_json(const platform::Json& j, ConversationTerminalScreen& v) {
    v = parseStrict(j, conversationTerminalScreenWire, "terminal_screen");
}

} // namespace zentrova::domain
