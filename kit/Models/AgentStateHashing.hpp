/*
 * Folds a record's fields into one running 64-bit state: each add feeds word, which mixes the old
 * state into the new, so the order of the calls changes the result.
 */
#pragma once
// Combines field hashes of the hashable agent-state records in declaration order; an absent field
// contributes differently from every present one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zentrova::kit {

class AgentStateHashing {
public:
    void word(std::uint64_t w) { state_ ^= w + 0x9E3779B97F4A7C15ull + (state_ << 6) + (state_ >> 2); }

    template <typename T>
    void add(const T& value) {
        word(1);
        word(hashOf(value));
    }
    template <typename T>
    void add(const std::optional<T>& value) {
        // An absent field feeds a single 0 and a present one starts with 1, so an empty string and
        // no string take different paths.
        if (!value) {
            word(0);
            return;
        }
        add(*value);
    }
    template <typename T>
    void add(const std::vector<T>& values) {
        word(1);
        // The size goes in before the elements, so two adjacent vector fields cannot trade
        // elements unnoticed: {a},{b} and {a,b},{} feed different words.
        word(values.size());
        for (const auto& v : values)
            add(v);
    }
    std::size_t value() const { return static_cast<std::size_t>(state_); }

private:
    template <typename T>
    static std::uint64_t hashOf(const T& value) {
        if constexpr (requires { value.hash(); })
            return value.hash();
        else
            return std::hash<T>{}(value);
    }
    std::uint64_t state_ = 0xCBF29CE484222325ull;
};

} // namespace zentrova::kit
