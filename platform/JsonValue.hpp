#pragma once
// One JSON value of free shape, under one of two number policies:
// - `JsonValue`, for the places where a record carries whatever JSON another program put there (tool
//   arguments, goal status, and the like): a number with a whole value inside the signed 64-bit range
//   is an integer however it was written (3, 3.0, 1e3), any other number is floating.
// - `JsonExactValue` (platform/JsonExactValue.hpp), for the places that hand JSON back to its writer
//   or compare it as written (the MCP messages and tool arguments, JSON settings and the members of
//   synced documents that this version does not know): each number as it was written, 1 an integer,
//   1.0 and 1e0 floating; numbers past the signed 64-bit range are floating.
// Under both an integer never equals a floating number, and the hash of an object does not depend on
// the order of its members. No value nests deeper than json::maxDepth, so the recursive walks below
// stay bounded.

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

/// How a value reads the numbers of a document.
enum class JsonNumbers { wholeAsInteger, asWritten };

template <JsonNumbers Numbers>
class BasicJsonValue {
public:
    enum class Kind { boolean, integer, floating, string, array, object, null };
    using Array = std::vector<BasicJsonValue>;
    using Object = std::map<std::string, BasicJsonValue, std::less<>>;

    /// The null value.
    BasicJsonValue();
    BasicJsonValue(bool value);
    BasicJsonValue(std::int64_t value);
    BasicJsonValue(int value)
        : BasicJsonValue(static_cast<std::int64_t>(value)) {}
    BasicJsonValue(double value);
    BasicJsonValue(std::string value);
    /// A text literal is a JSON string.
    BasicJsonValue(const char* value)
        : BasicJsonValue(std::string(value)) {}
    /// Containers throw JsonError(invalidValue) when the result would nest deeper than json::maxDepth.
    BasicJsonValue(Array value);
    BasicJsonValue(Object value);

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
    const BasicJsonValue* operator[](std::string_view key) const;

    /// Any JSON value; throws JsonError(invalidValue) for what JSON text cannot hold (binary,
    /// discarded) and for a document nested deeper than json::maxDepth.
    static BasicJsonValue decode(const Json& json);
    /// As `decode`, but nothing instead of the error.
    static std::optional<BasicJsonValue> tryDecode(const Json& json);
    /// The value of JSON text; throws JsonError as json::parse and decode do.
    static BasicJsonValue parse(std::string_view text);
    /// The value of JSON text (a bare scalar included); nothing for bytes that are no JSON document or
    /// nest too deep.
    static std::optional<BasicJsonValue> tryParse(std::string_view text);
    Json encode() const;
    /// The same document with members in name order, for writers that build ordered documents.
    OrderedJson encodeOrdered() const;
    /// Compact text, members sorted by name, "/" plain unless asked otherwise. Never fails: a value the
    /// writer refuses (text that is not UTF-8) gives "null".
    std::string serialized() const;
    std::string serialized(SlashEscaping slashes) const;

    /// Consistent with ==; objects hash by sorted member names.
    std::size_t hash() const;
    /// Same kind and equal payload: texts byte for byte, floating numbers numerically (0.0 equals -0.0,
    /// a NaN equals nothing), arrays in order, objects member by member.
    friend bool operator==(const BasicJsonValue& a, const BasicJsonValue& b) { return a.equals(b); }

private:
    static BasicJsonValue decodeAt(const Json& json, std::size_t level);
    bool equals(const BasicJsonValue& other) const;

    std::variant<bool, std::int64_t, double, std::string, std::shared_ptr<const Array>,
                 std::shared_ptr<const Object>, std::monostate>
        storage_;
    std::size_t depth_ = 0;
};

using JsonValue = BasicJsonValue<JsonNumbers::wholeAsInteger>;
using JsonExactValue = BasicJsonValue<JsonNumbers::asWritten>;

extern template class BasicJsonValue<JsonNumbers::wholeAsInteger>;
extern template class BasicJsonValue<JsonNumbers::asWritten>;

} // namespace zentrova::platform

template <zentrova::platform::JsonNumbers Numbers>
struct std::hash<zentrova::platform::BasicJsonValue<Numbers>> {
    std::size_t operator()(const zentrova::platform::BasicJsonValue<Numbers>& value) const {
        return value.hash();
    }
};
