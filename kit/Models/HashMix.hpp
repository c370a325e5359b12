#pragma once
// The one way the hashable records of this folder combine their field hashes, so that equal values
// hash alike: fields in declaration order, an absent optional contributing differently from every
// present one, a record field through its own hash().

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace zentrova::kit::records {

inline void hashMix(std::size_t& h, std::size_t value) {
    h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

template <typename T>
void hashMixValue(std::size_t& h, const T& value);
template <typename T>
void hashMixValue(std::size_t& h, const std::optional<T>& value);
template <typename T>
void hashMixValue(std::size_t& h, const std::vector<T>& values);

template <typename T>
void hashMixValue(std::size_t& h, const T& value) {
    if constexpr (requires { value.hash(); })
        hashMix(h, value.hash());
    else
        hashMix(h, std::hash<T>{}(value));
}

template <typename T>
void hashMixValue(std::size_t& h, const std::optional<T>& value) {
    hashMix(h, value.has_value());
    if (value)
        hashMixValue(h, *value);
}

template <typename T>
void hashMixValue(std::size_t& h, const std::vector<T>& values) {
    hashMix(h, values.size());
    for (const auto& v : values)
        hashMixValue(h, v);
}

/// The combined hash of every field given, in order.
template <typename... Fields>
std::size_t hashFields(const Fields&... fields) {
    std::size_t h = 0;
    (hashMixValue(h, fields), ...);
    return h;
}

} // namespace zentrova::kit::records
