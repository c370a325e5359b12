#pragma once
// One JSON value kept as it was read, for the members of a conversation-state entry that this version
// does not know: written back unchanged, so a newer device's keys survive our read and write.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::store {

class JSONValue {
public:
    enum class Kind { boolean, integer, floating, string, array, object, null };
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;

    JSONValue() = default;
    JSONValue(bool value)
        : storage_(value) {}
    JSONValue(std::int64_t value)
        : storage_(value) {}
    JSONValue(int value)
        : storage_(static_cast<std::int64_t>(value)) {}
    JSONValue(double value)
        : storage_(value) {}
    JSONValue(std::string value)
        : storage_(std::move(value)) {}
    JSONValue(const char* value)
        : storage_(std::string(value)) {}
    JSONValue(Array value)
        : storage_(std::move(value)) {}
    JSONValue(Object value)
        : storage_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&storage_);
    }

    /// Tries null, bool, 64-bit integer, double, string, array, object in this order; a number that
    /// fits no integer becomes a double.
    static JSONValue fromJson(const platform::Json& json);
    platform::Json toJson() const;
    platform::OrderedJson toOrderedJson() const;

    /// Same case, equal contents; doubles compare numerically.
    friend bool operator==(const JSONValue&, const JSONValue&) = default;

private:
    std::variant<bool, std::int64_t, double, std::string, Array, Object, std::monostate> storage_{
        std::monostate{}};
};

} // namespace zentrova::store
