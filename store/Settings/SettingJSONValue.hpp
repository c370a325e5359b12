#pragma once
// The JSON value of a setting: the value type of JSON settings and the form in which the account
// settings document carries members it does not understand. Unlike platform::JsonValue it keeps a
// number as it was written: 12 is an integer, 12.0 and 1e3 are reals, so a value read back from the
// setting table is the value that was written.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentrova::store {

class SettingJSONValue {
public:
    enum class Kind { boolean, integer, real, string, array, object, null };
    using Array = std::vector<SettingJSONValue>;
    using Object = std::map<std::string, SettingJSONValue, std::less<>>;

    /// The JSON null.
    SettingJSONValue();
    SettingJSONValue(bool value);
    SettingJSONValue(std::int64_t value);
    SettingJSONValue(int value)
        : SettingJSONValue(static_cast<std::int64_t>(value)) {}
    SettingJSONValue(double value);
    SettingJSONValue(std::string value);
    /// A text literal is a JSON string.
    SettingJSONValue(const char* value)
        : SettingJSONValue(std::string(value)) {}
    SettingJSONValue(Array value);
    SettingJSONValue(Object value);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    const bool* boolValue() const;
    const std::int64_t* intValue() const;
    const double* realValue() const;
    const std::string* stringValue() const;
    const Array* arrayValue() const;
    const Object* objectValue() const;

    /// The value of a parsed document; nothing when it or anything inside it cannot be represented
    /// (binary, discarded, nesting past json::maxDepth).
    static std::optional<SettingJSONValue> fromAny(const platform::Json& any);
    /// UTF-8 JSON text with bare top-level values allowed; nothing when it does not parse.
    static std::optional<SettingJSONValue> parse(std::string_view text);

    /// Compact JSON with members sorted by name and bare values allowed; a real that is a whole number
    /// below 2^53 is written as its digits. "null" when the value cannot be written (a non-finite real
    /// anywhere, text that is not UTF-8).
    std::string jsonString(bool escapeSlashes = false) const;
    /// The value in the JSON writer's model.
    platform::Json anyValue() const;

    /// Same kind and equal payload; texts by canonical equivalence, reals numerically (0.0 equals
    /// -0.0, a NaN equals nothing).
    friend bool operator==(const SettingJSONValue& a, const SettingJSONValue& b);

private:
    std::variant<bool, std::int64_t, double, std::string, std::shared_ptr<const Array>,
                 std::shared_ptr<const Object>, std::monostate>
        storage_;
};

} // namespace zentrova::store
