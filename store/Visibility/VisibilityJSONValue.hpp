#pragma once
// One JSON value of the visibility override document, kept for members this version does not know.
// Every number is a double, as the companion apps hold it; whole numbers below 2^53 are written back
// as integers.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::store {

class VisibilityJSONValue {
public:
    enum class Kind { boolean, number, string, array, object, null };
    using Array = std::vector<VisibilityJSONValue>;
    using Object = std::map<std::string, VisibilityJSONValue>;

    VisibilityJSONValue() = default;
    VisibilityJSONValue(bool value)
        : storage_(value) {}
    VisibilityJSONValue(double value)
        : storage_(value) {}
    VisibilityJSONValue(std::string value)
        : storage_(std::move(value)) {}
    VisibilityJSONValue(const char* value)
        : storage_(std::string(value)) {}
    VisibilityJSONValue(Array value)
        : storage_(std::move(value)) {}
    VisibilityJSONValue(Object value)
        : storage_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&storage_);
    }
    /// The number truncated toward zero; nothing for another kind and for a number outside the 64-bit
    /// range.
    std::optional<std::int64_t> int64() const;
    std::optional<std::string> string() const;

    static VisibilityJSONValue fromJson(const platform::Json& json);
    platform::Json toJson() const;

    friend bool operator==(const VisibilityJSONValue&, const VisibilityJSONValue&) = default;

private:
    std::variant<bool, double, std::string, Array, Object, std::monostate> storage_{std::monostate{}};
};

} // namespace zentrova::store
