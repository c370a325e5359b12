#pragma once
// Field readers for records that another device's daemon sends: a missing, null or mistyped value
// gives the caller's default, and a list with one bad element reads as empty.

#include "platform/Json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct TolerantFields {
    static std::string string(const platform::Json& object, std::string_view key, std::string fallback = {}) {
        return platform::json::tolerantString(object, key).value_or(std::move(fallback));
    }
    static std::int64_t integer(const platform::Json& object, std::string_view key, std::int64_t fallback) {
        return platform::json::tolerantInt(object, key).value_or(fallback);
    }
    static bool boolean(const platform::Json& object, std::string_view key, bool fallback) {
        return platform::json::tolerantBool(object, key).value_or(fallback);
    }
    /// The strings of an array; empty when the key is missing, not an array or holds a non-string.
    static std::vector<std::string> strings(const platform::Json& object, std::string_view key) {
        const auto* array = platform::json::tolerantArray(object, key);
        std::vector<std::string> out;
        if (array == nullptr)
            return out;
        for (const auto& element : *array) {
            if (!element.is_string())
                return {};
            out.push_back(element.get<std::string>());
        }
        return out;
    }
    /// The elements of an array of objects decoded by `decode`; empty when any element is not an object.
    template <typename T, typename Decode>
    static std::vector<T> objects(const platform::Json& object, std::string_view key, Decode&& decode) {
        const auto* array = platform::json::tolerantArray(object, key);
        std::vector<T> out;
        if (array == nullptr)
            return out;
        for (const auto& element : *array) {
            if (!element.is_object())
                return {};
            out.push_back(decode(element));
        }
        return out;
    }
    /// The text of an enumeration value: a non-string reads as the empty string.
    static std::string word(const platform::Json& object, std::string_view key) {
        return string(object, key);
    }
};

} // namespace zentrova::kit
