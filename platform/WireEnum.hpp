#pragma once
// A table from the cases of an enumeration to their wire values, in declaration order, so that an
// enumeration with wire names is one constexpr table: its names, its parse and its list of cases.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace zentrova::platform {

template <typename E, std::size_t N>
struct WireTable {
    std::array<std::pair<E, std::string_view>, N> entries;

    /// The wire value of `value`; empty for a value outside the table.
    constexpr std::string_view name(E value) const {
        for (const auto& [e, n] : entries)
            if (e == value)
                return n;
        return {};
    }
    /// The case whose wire value is exactly `text`.
    constexpr std::optional<E> parse(std::string_view text) const {
        for (const auto& [e, n] : entries)
            if (n == text)
                return e;
        return std::nullopt;
    }
    /// All cases in declaration order.
    constexpr std::array<E, N> allCases() const {
        std::array<E, N> out{};
        for (std::size_t i = 0; i < N; ++i)
            out[i] = entries[i].first;
        return out;
    }
};

template <typename E, typename... Pairs>
constexpr auto makeWireTable(Pairs... pairs) {
    return WireTable<E, sizeof...(Pairs)>{{std::pair<E, std::string_view>(pairs)...}};
}

} // namespace zentrova::platform
