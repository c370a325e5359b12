/*
 * Converts a text reference to and from JSON, strict about its code and lenient about its
 * arguments.
 */
#include "kit/TextRefs/SessionTextRef.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

platform::Json SessionTextRef::encode() const {
    // Starts as an empty object so that a reference without arguments writes {} and not null.
    platform::Json arguments = platform::Json::object();
    for (const auto& [name, value] : args)
        arguments[name] = value.encode();
    return platform::Json{{"code", code}, {"args", std::move(arguments)}};
}

SessionTextRef SessionTextRef::decode(const platform::Json& object) {
    json::requireObject(object, "text reference");
    SessionTextRef ref{.code = json::requiredString(object, "code"), .args = {}};
    if (const auto* arguments = json::tolerantObject(object, "args")) {
        try {
            for (const auto& [name, value] : arguments->items())
                ref.args.emplace(name, AgentStateValue::decode(value));
        } catch (const std::exception&) {
            // Arguments read before the failing one are dropped too, so a text is never filled
            // from half a set.
            ref.args.clear(); // a malformed "args" reads as none
        }
    }
    return ref;
}

} // namespace zentrova::kit
