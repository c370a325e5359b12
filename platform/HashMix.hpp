#pragma once
// The one way hashable values combine their field hashes, so that equal values hash alike: fields in
// declaration order, an absent optional contributing differently from every present one, a record
// field through its own hash(), a list or map through its size and then its elements in order.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zentrova::platform {

/// Folds `value` into `seed`.
inline void hashMix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
void hashMixValue(std::size_t& seed, const T& value);
template <typename T>
void hashMixValue(std::size_t& seed, const std::optional<T>& value);
template <typename T>
void hashMixValue(std::size_t& seed, const std::vector<T>& values);
template <typename K, typename V>
void hashMixValue(std::size_t& seed, const std::map<K, V>& values);

template <typename T>
void hashMixValue(std::size_t& seed, const T& value) {
    if constexpr (requires { value.hash(); })
        hashMix(seed, value.hash());
    else
        hashMix(seed, std::hash<T>{}(value));
}

template <typename T>
void hashMixValue(std::size_t& seed, const std::optional<T>& value) {
    hashMix(seed, value.has_value());
    if (value)
        hashMixValue(seed, *value);
}

template <typename T>
void hashMixValue(std::size_t& seed, const std::vector<T>& values) {
    hashMix(seed, values.size());
    for (const auto& value : values)
        hashMixValue(seed, value);
}

template <typename K, typename V>
void hashMixValue(std::size_t& seed, const std::map<K, V>& values) {
    hashMix(seed, values.size());
    for (const auto& [key, value] : values) {
        hashMixValue(seed, key);
        hashMixValue(seed, value);
    }
}

/// The combined hash of every field given, in order.
template <typename... Fields>
std::size_t hashFields(const Fields&... fields) {
    std::size_t seed = 0;
    (hashMixValue(seed, fields), ...);
    return seed;
}

} // namespace zentrova::platform
