#pragma once
// The typed values of setting keys and their strict conversion to and from SettingValue: a typed
// value is built only from the case it stands for (a boolean is not built from int(1), a text not
// from json(string)), so that what a key reads is exactly what it wrote. Bringing a value to a
// declared type is SettingValue::coerced, which is more tolerant.

#include "store/Settings/SettingValue.hpp"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

template <typename T>
struct SettingValueTraits;

template <>
struct SettingValueTraits<bool> {
    static constexpr db::SettingDefValueType settingValueType = db::SettingDefValueType::boolean;
    static std::optional<bool> fromSettingValue(const SettingValue& v) {
        return v.boolValue() ? std::optional<bool>(*v.boolValue()) : std::nullopt;
    }
    static SettingValue toSettingValue(bool v) { return SettingValue(v); }
};

template <>
struct SettingValueTraits<std::int64_t> {
    static constexpr db::SettingDefValueType settingValueType = db::SettingDefValueType::integer;
    static std::optional<std::int64_t> fromSettingValue(const SettingValue& v) {
        return v.intValue() ? std::optional<std::int64_t>(*v.intValue()) : std::nullopt;
    }
    static SettingValue toSettingValue(std::int64_t v) { return SettingValue(v); }
};

template <>
struct SettingValueTraits<double> {
    static constexpr db::SettingDefValueType settingValueType = db::SettingDefValueType::real;
    /// A real, or an integer converted to the nearest double.
    static std::optional<double> fromSettingValue(const SettingValue& v) {
        if (v.realValue())
            return *v.realValue();
        if (v.intValue())
            return static_cast<double>(*v.intValue());
        return std::nullopt;
    }
    static SettingValue toSettingValue(double v) { return SettingValue(v); }
};

template <>
struct SettingValueTraits<std::string> {
    static constexpr db::SettingDefValueType settingValueType = db::SettingDefValueType::string;
    static std::optional<std::string> fromSettingValue(const SettingValue& v) {
        return v.stringValue() ? std::optional<std::string>(*v.stringValue()) : std::nullopt;
    }
    static SettingValue toSettingValue(const std::string& v) { return SettingValue(v); }
};

template <>
struct SettingValueTraits<SettingJSONValue> {
    static constexpr db::SettingDefValueType settingValueType = db::SettingDefValueType::json;
    /// json(x) gives x; null gives the JSON null.
    static std::optional<SettingJSONValue> fromSettingValue(const SettingValue& v) {
        if (v.jsonValue())
            return *v.jsonValue();
        if (v.isNull())
            return SettingJSONValue();
        return std::nullopt;
    }
    static SettingValue toSettingValue(const SettingJSONValue& v) { return SettingValue(v); }
};

/// The optional form: null is an absent value, anything else goes through the wrapped type.
template <typename T>
struct SettingValueTraits<std::optional<T>> {
    static constexpr db::SettingDefValueType settingValueType = SettingValueTraits<T>::settingValueType;
    static std::optional<std::optional<T>> fromSettingValue(const SettingValue& v) {
        if (v.isNull())
            return std::optional<T>();
        auto wrapped = SettingValueTraits<T>::fromSettingValue(v);
        if (!wrapped)
            return std::nullopt;
        return std::optional<T>(std::move(*wrapped));
    }
    static SettingValue toSettingValue(const std::optional<T>& v) {
        return v ? SettingValueTraits<T>::toSettingValue(*v) : SettingValue();
    }
};

template <typename T>
concept SettingValueConvertible = std::equality_comparable<T> &&
    requires(const T& value, const SettingValue& raw) {
    { SettingValueTraits<T>::settingValueType } -> std::convertible_to<db::SettingDefValueType>;
    { SettingValueTraits<T>::fromSettingValue(raw) } -> std::same_as<std::optional<T>>;
    { SettingValueTraits<T>::toSettingValue(value) } -> std::same_as<SettingValue>;
};

} // namespace zentrova::store
