#pragma once
// The untyped value of a setting as the settings store reads and writes it: a boolean, an integer, a
// real, a text, a JSON value or null. The plain cases and the JSON case stay apart: int(1) and
// json(int(1)) are different values, and null differs from json(null).

#include "db/Models/SettingDefValueType.hpp"
#include "store/Settings/SettingJSONValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zentrova::store {

class SettingValue {
public:
    enum class Kind { boolean, integer, real, string, json, null };

    /// The null value.
    SettingValue();
    SettingValue(bool value);
    SettingValue(std::int64_t value);
    SettingValue(int value)
        : SettingValue(static_cast<std::int64_t>(value)) {}
    SettingValue(double value);
    SettingValue(std::string value);
    SettingValue(const char* value)
        : SettingValue(std::string(value)) {}
    SettingValue(SettingJSONValue value);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    /// True for the null case only; json(null) is a value.
    bool isNull() const { return kind() == Kind::null; }
    const bool* boolValue() const;
    const std::int64_t* intValue() const;
    const double* realValue() const;
    const std::string* stringValue() const;
    const SettingJSONValue* jsonValue() const;

    /// Scalars of a parsed document become the plain cases, arrays and objects the JSON case; the JSON
    /// null and what cannot be represented become null.
    static SettingValue fromAny(const platform::Json& any);
    /// JSON text with bare values allowed; text that does not parse is null.
    static SettingValue parse(std::string_view text);

    /// The text the setting table keeps in value_json; "null" when the value cannot be written.
    std::string jsonString() const;
    /// The value in the JSON writer's model (null is the JSON null).
    platform::Json anyValue() const;

    /// The value brought to a declared type, or nothing when it cannot be; the only check a value
    /// passes before it is stored.
    std::optional<SettingValue> coerced(db::SettingDefValueType type) const;

    friend bool operator==(const SettingValue& a, const SettingValue& b);

private:
    std::variant<bool, std::int64_t, double, std::string, SettingJSONValue, std::monostate> storage_;
};

} // namespace zentrova::store
