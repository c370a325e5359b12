#pragma once
// One JSON value of free shape inside the agent-state records (tool arguments, goal status). An
// integer and a floating number never compare equal, and the hash ignores the member order of objects.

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

namespace zentrova::kit {

class AgentStateValue {
public:
    enum class Kind { boolean, integer, floating, string, array, object, null };
    using Array = std::vector<AgentStateValue>;
    using Object = std::map<std::string, AgentStateValue, std::less<>>;

    /// The null value.
    AgentStateValue();
    AgentStateValue(bool value);
    AgentStateValue(std::int64_t value);
    AgentStateValue(int value)
        : AgentStateValue(static_cast<std::int64_t>(value)) {}
    AgentStateValue(double value);
    AgentStateValue(std::string value);
    AgentStateValue(const char* value)
        : AgentStateValue(std::string(value)) {}
    AgentStateValue(Array value);
    AgentStateValue(Object value);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::null; }
    /// The payload of the matching kind, or nullptr.
    const bool* boolValue() const;
    const std::int64_t* intValue() const;
    const double* doubleValue() const;
    const std::string* stringValue() const;
    const Array* arrayValue() const;
    const Object* objectValue() const;

    /// Any JSON value; throws AgentStateDecodeError(dataCorrupted, "Unsupported JSON value") only for
    /// values that JSON text cannot hold (binary, discarded).
    static AgentStateValue decode(const platform::Json& json);
    /// The value of JSON text; nothing when the text is not well-formed JSON.
    static std::optional<AgentStateValue> fromJsonText(std::string_view text);
    platform::Json encode() const;

    /// Consistent with ==; objects hash by sorted member names.
    std::size_t hash() const;
    friend bool operator==(const AgentStateValue& a, const AgentStateValue& b);

private:
    std::variant<bool, std::int64_t, double, std::string, std::shared_ptr<const Array>,
                 std::shared_ptr<const Object>, std::monostate>
        storage_;
};

} // namespace zentrova::kit

template <>
struct std::hash<zentrova::kit::AgentStateValue> {
    std::size_t operator()(const zentrova::kit::AgentStateValue& value) const { return value.hash(); }
};
