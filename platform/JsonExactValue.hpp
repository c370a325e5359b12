#pragma once
// One JSON value of free shape that keeps each number as it was written: 1 is an integer, 1.0 and 1e0
// are floating, and an integer never equals a floating number. It is the value of the places that hand
// JSON back to its writer or compare it as written: the MCP messages and tool arguments, JSON
// settings and the members of synced documents that this version does not know. (JsonValue, beside
// it, reads a whole number as an integer however it was written.) Numbers past the signed 64-bit range
// are floating. No value nests deeper than json::maxDepth, so the recursive walks below stay bounded.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentrova::platform {

enum class SlashEscaping;

class JsonExactValue {
public:
    enum class Kind { boolean, integer, floating, string, array, object, null };
    using Array = std::vector<JsonExactValue>;
    using Object = std::map<std::string, JsonExactValue, std::less<>>;

    /// The null value.
    JsonExactValue();
    JsonExactValue(bool value);
    JsonExactValue(std::int64_t value);
    JsonExactValue(int value)
        : JsonExactValue(static_cast<std::int64_t>(value)) {}
    JsonExactValue(double value);
    JsonExactValue(std::string value);
    /// A text literal is a JSON string.
    JsonExactValue(const char* value)
        : JsonExactValue(std::string(value)) {}
    /// Containers throw JsonError(invalidValue) when the result would nest deeper than json::maxDepth.
    JsonExactValue(Array value);
    JsonExactValue(Object value);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    /// Nesting depth: 0 for a scalar, 1 for a container of scalars.
    std::size_t depth() const { return depth_; }
    /// The payload of the matching kind, or nullptr.
    const bool* boolValue() const;
    const std::int64_t* intValue() const;
    const double* doubleValue() const;
    const std::string* stringValue() const;
    const Array* arrayValue() const;
    const Object* objectValue() const;

    /// An integer's payload, or a floating number's whole value inside the signed 64-bit range;
    /// nothing for a fraction, a number past the range and every other kind.
    std::optional<std::int64_t> wholeNumber() const;
    /// The member under `key` of an object; nullptr for a missing key or any other kind.
    const JsonExactValue* operator[](std::string_view key) const;

    /// Any JSON value; throws JsonError(invalidValue) for what JSON text cannot hold (binary,
    /// discarded) and for a document nested deeper than json::maxDepth.
    static JsonExactValue decode(const Json& json);
    /// As `decode`, but nothing instead of the error.
    static std::optional<JsonExactValue> tryDecode(const Json& json);
    /// The value of JSON text (a bare scalar included); nothing for bytes that are no JSON document or
    /// nest too deep.
    static std::optional<JsonExactValue> tryParse(std::string_view text);
    Json encode() const;
    /// The same document with members in name order, for writers that build ordered documents.
    OrderedJson encodeOrdered() const;
    /// Compact text, members sorted by name, "/" plain unless asked otherwise. Never fails: a value the
    /// writer refuses (text that is not UTF-8) gives "null".
    std::string serialized() const;
    std::string serialized(SlashEscaping slashes) const;

    /// Same kind and equal payload: texts byte for byte, floating numbers numerically (0.0 equals -0.0,
    /// a NaN equals nothing), arrays in order, objects member by member.
    friend bool operator==(const JsonExactValue& a, const JsonExactValue& b);

private:
    static JsonExactValue decodeAt(const Json& json, std::size_t level);

    std::variant<bool, std::int64_t, double, std::string, std::shared_ptr<const Array>,
                 std::shared_ptr<const Object>, std::monostate>
        storage_;
    std::size_t depth_ = 0;
};

} // namespace zentrova::platform
