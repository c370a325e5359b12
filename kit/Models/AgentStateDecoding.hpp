#pragma once
// Key-by-key readers and writers shared by the agent-state records (implementation files only: this
// header brings in nlohmann::json). A missing key and a JSON null both read as absent; a present value
// of the wrong kind throws AgentStateDecodeError naming the key.

#include "kit/Models/AgentStateDecodeError.hpp"
#include "platform/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct AgentStateDecoding {
    using Json = platform::Json;

    /// The member under `key`, or nullptr when it is missing or null (or `object` is no object).
    static const Json* member(const Json& object, std::string_view key);
    /// Throws typeMismatch unless `value` is a JSON object.
    static void requireObject(const Json& value, std::string_view what);

    // Strict optional fields.
    static std::optional<std::string> string(const Json& object, std::string_view key);
    /// As string, but a missing or null value is keyNotFound.
    static std::string requiredString(const Json& object, std::string_view key);
    static std::optional<bool> boolean(const Json& object, std::string_view key);
    /// A JSON number whose value is a whole number within the signed 64-bit range (3, 3.0 and 1e3
    /// alike); a fraction or an out-of-range number is dataCorrupted, another kind typeMismatch.
    static std::optional<std::int64_t> integer(const Json& object, std::string_view key);
    static std::optional<double> number(const Json& object, std::string_view key);
    static std::optional<std::vector<std::string>> stringList(const Json& object, std::string_view key);

    /// Runs `decode` for the value under `key`, prefixing the key to the path of a failure.
    template <typename Decode>
    static auto nested(std::string_view key, Decode&& decode) -> decltype(decode()) {
        try {
            return decode();
        } catch (const AgentStateDecodeError& error) {
            throw error.nested(std::string(key));
        }
    }

    /// Writes `value` under `key` when present.
    template <typename T>
    static void put(Json& out, const char* key, const std::optional<T>& value) {
        if (value)
            out[key] = *value;
    }
};

} // namespace zentrova::kit
