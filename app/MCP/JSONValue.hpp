#pragma once
// The JSON value of the local MCP server and of its daemon and session-executor clients. Unlike the
// platform's free-shape value it keeps numbers as they were written: 1 is an integer, 1.0 a floating
// number, and the two never compare equal. Reading and writing go through the shared platform JSON
// reader and writer, whose depth limit bounds every walk here.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentrova::app::mcp {

class JSONValue {
public:
    enum class Kind { boolean, integer, number, string, array, object, null };
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;

    /// The null value.
    JSONValue();
    JSONValue(bool value);
    JSONValue(std::int64_t value);
    JSONValue(int value)
        : JSONValue(static_cast<std::int64_t>(value)) {}
    JSONValue(double value);
    JSONValue(std::string value);
    JSONValue(const char* value)
        : JSONValue(std::string(value)) {}
    JSONValue(Array value);
    JSONValue(Object value);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    const bool* boolValue() const;
    const std::int64_t* intPayload() const;
    const double* numberValue() const;
    const std::string* stringValue() const;
    const Array* arrayValue() const;
    const Object* objectValue() const;

    /// The payload of an integer; a floating number with a whole value inside the signed 64-bit range
    /// as that integer; nothing otherwise.
    std::optional<std::int64_t> intValue() const;
    /// The member under `key` of an object; nullptr for a missing key or any other kind.
    const JSONValue* operator[](std::string_view key) const;

    /// The value of a parsed document: booleans stay booleans, numbers written with a fraction or an
    /// exponent are floating, other numbers integers. Nothing for what JSON text cannot hold.
    static std::optional<JSONValue> fromJson(const platform::Json& json);
    /// The value of JSON text (a bare scalar included); nothing for bytes that are no JSON document.
    static std::optional<JSONValue> parse(std::string_view bytes);
    platform::Json json() const;
    /// Compact JSON with "/" unescaped; object keys are always written in ascending order, so
    /// `sortedKeys` only documents the caller's intent. Never fails: a value the writer refuses gives
    /// "null".
    std::string serialized(bool sortedKeys = false) const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    std::variant<bool, std::int64_t, double, std::string, std::shared_ptr<const Array>,
                 std::shared_ptr<const Object>, std::monostate>
        storage_;
};

} // namespace zentrova::app::mcp
