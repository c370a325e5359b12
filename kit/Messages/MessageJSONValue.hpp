#pragma once
// One JSON value of a relay message's content, as every transcript decoder reads it: the platform's
// JsonValue (integers kept apart from floating numbers), with the exact-kind member reads the decoders
// share. A member counts only when it holds exactly the kind asked for; a boolean only when it is true.

#include "platform/JsonValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

class MessageJSONValue : public platform::JsonValue {
public:
    using JsonValue = platform::JsonValue;
    using JsonValue::JsonValue;
    MessageJSONValue(platform::JsonValue value)
        : JsonValue(std::move(value)) {}

    /// Any JSON value; throws JsonError(invalidValue) "Unsupported JSON value" for what JSON text
    /// cannot hold and for nesting deeper than the JSON depth limit.
    static MessageJSONValue decode(const platform::Json& json);
    /// The value of JSON text; nothing when the text is no JSON document or nests too deep.
    static std::optional<MessageJSONValue> decodeText(std::string_view text);

    /// The integer of an integer value; a floating value truncated toward zero, nothing when it is not
    /// finite or lies outside the signed 64-bit range; nothing for every other kind.
    static std::optional<std::int64_t> integer(const JsonValue& value);
    std::optional<std::int64_t> integer() const { return integer(*this); }

    // Member reads on an object; nothing when the member is missing or of another kind.
    static const JsonValue* member(const Object& object, std::string_view key);
    static const std::string* string(const Object& object, std::string_view key);
    static const Object* object(const Object& object, std::string_view key);
    static const Array* array(const Object& object, std::string_view key);
    /// True only when the member is the boolean true.
    static bool isTrue(const Object& object, std::string_view key);
    /// A number member as an integer (see `integer`).
    static std::optional<std::int64_t> integer(const Object& object, std::string_view key);

    /// Compact JSON text of the value; nothing when it cannot be written.
    static std::optional<std::string> compactText(const JsonValue& value);
    /// The shortest decimal form of a double that reads back as the same number, with a fraction for
    /// whole numbers ("1.0", "0.5", "1e-05").
    static std::string doubleText(double value);
};

} // namespace zentrova::kit

template <>
struct std::hash<zentrova::kit::MessageJSONValue> {
    std::size_t operator()(const zentrova::kit::MessageJSONValue& value) const { return value.hash(); }
};
