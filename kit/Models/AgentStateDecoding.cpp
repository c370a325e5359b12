/*
 * Turns members of a nlohmann JSON object into typed optionals for the record decoders. Each typed
 * reader goes through member, which folds a missing key and a null into nullptr, and then checks
 * the kind before converting. Because member also gives nullptr for a non-object, a decoder calls
 * requireObject first; otherwise a bare number would read as a record with no fields set.
 */
#include "kit/Models/AgentStateDecoding.hpp"

namespace zentrova::kit {

namespace {

// Being noreturn lets the readers convert right after the kind check without an else. A 5 under a
// string key gives "expected string, found number".
[[noreturn]] void mismatch(std::string_view key, const char* expected,
                           const AgentStateDecoding::Json& value) {
    throw AgentStateDecodeError(AgentStateDecodeError::Code::typeMismatch, std::string(key),
                                std::string("expected ") + expected + ", found " + value.type_name());
}

} // namespace

const AgentStateDecoding::Json* AgentStateDecoding::member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // Points into object, so it is valid only while the caller keeps that object alive and
    // unchanged.
    return &*it;
}

void AgentStateDecoding::requireObject(const Json& value, std::string_view what) {
    // The path is left empty because this level has no key; nested puts the enclosing key in
    // front.
    if (!value.is_object())
        throw AgentStateDecodeError(AgentStateDecodeError::Code::typeMismatch, "",
                                    std::string(what) + " must be an object, found " + value.type_name());
}

std::optional<std::string> AgentStateDecoding::string(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_string())
        mismatch(key, "string", *value);
    return value->get<std::string>();
}

std::string AgentStateDecoding::requiredString(const Json& object, std::string_view key) {
    auto value = string(object, key);
    // Absence is the one failure raised here: an empty string counts as present, and a wrong kind
    // has already thrown in string.
    if (!value)
        throw AgentStateDecodeError(AgentStateDecodeError::Code::keyNotFound, std::string(key), "required");
    return std::move(*value);
}

std::optional<bool> AgentStateDecoding::boolean(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_boolean())
        mismatch(key, "boolean", *value);
    return value->get<bool>();
}

std::optional<std::int64_t> AgentStateDecoding::integer(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    // Kind and value fail apart: text is a typeMismatch, while 1.5 is a number that wholeNumber
    // refuses, so it is dataCorrupted.
    if (!value->is_number())
        mismatch(key, "integer", *value);
    auto integral = platform::json::wholeNumber(*value);
    if (!integral)
        throw AgentStateDecodeError(AgentStateDecodeError::Code::dataCorrupted, std::string(key),
                                    "number is not a whole 64-bit integer");
    return integral;
}

std::optional<double> AgentStateDecoding::number(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_number())
        mismatch(key, "number", *value);
    return value->get<double>();
}

std::optional<std::vector<std::string>> AgentStateDecoding::stringList(const Json& object,
                                                                       std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_array())
        mismatch(key, "array of strings", *value);
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const auto& element : *value) {
        // One bad element, null included, fails the whole list, and the error names the list's
        // key, not the position.
        if (!element.is_string())
            mismatch(key, "string element", element);
        out.push_back(element.get<std::string>());
    }
    return out;
}

} // namespace zentrova::kit
