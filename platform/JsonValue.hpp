#pragma once
// One JSON value of free shape, for the places where a record carries whatever JSON another program
// put there (tool arguments, goal status, and the like). Unlike the parser's document it keeps a fixed
// notion of numbers: a number with a whole value inside the signed 64-bit range is an integer however
// it was written (3, 3.0, 1e3), any other number is floating; an integer never equals a floating
// number, and the hash of an object does not depend on the order of its members. No value nests
// deeper than json::maxDepth, so the recursive walks below stay bounded.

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

class JsonValue {
public:
    enum class Kind { boolean, integer, floating, string, array, object, null };
    using Array = std::vector<JsonValue>;
    using Object = std::map<std::string, JsonValue, std::less<>>;

    /// The null value.
    JsonValue();
    JsonValue(bool value);
    JsonValue(std::int64_t value);
    JsonValue(int value)
        : JsonValue(static_cast<std::int64_t>(value)) {}
    JsonValue(double value);
    JsonValue(std::string value);
    JsonValue(const char* value)
        : JsonValue(std::string(value)) {}
    /// Containers throw JsonError(invalidValue) when the result would nest deeper than json::maxDepth.
    JsonValue(Array value);
    JsonValue(Object value);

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

    /// Any JSON value; throws JsonError(invalidValue) for what JSON text cannot hold (binary,
    /// discarded) and for a document nested deeper than json::maxDepth.
    static JsonValue decode(const Json& json);
    /// The value of JSON text; throws JsonError as json::parse and decode do.
    static JsonValue parse(std::string_view text);
    /// The value of JSON text; nothing when the text is no JSON document or nests too deep.
    static std::optional<JsonValue> tryParse(std::string_view text);
    Json encode() const;

    /// Consistent with ==; objects hash by sorted member names.
    std::size_t hash() const;
    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    static JsonValue decodeAt(const Json& json, std::size_t level);

    std::variant<bool, std::int64_t, double, std::string, std::shared_ptr<const Array>,
                 std::shared_ptr<const Object>, std::monostate>
        storage_;
    std::size_t depth_ = 0;
};

} // namespace zentrova::platform

template <>
struct std::hash<zentrova::platform::JsonValue> {
    std::size_t operator()(const zentrova::platform::JsonValue& value) const { return value.hash(); }
};
