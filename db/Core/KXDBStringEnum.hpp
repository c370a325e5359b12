#pragma once
// The enumerations that are stored as text: each names its raw values in one wire table (in
// declaration order) and its own type name, which decoding errors report.
//
//     enum class DraftScope { conversation, newTask, terminal };
//     template <> struct KXDBStringEnumTraits<DraftScope> {
//         static constexpr std::string_view typeName = "DraftScope";
//         static constexpr auto table = platform::makeWireTable<DraftScope>(
//             std::pair{DraftScope::conversation, "conversation"}, ...);
//     };

#include "platform/WireEnum.hpp"

#include <concepts>
#include <optional>
#include <string_view>
#include <type_traits>

namespace zentrova::db {

template <typename E>
struct KXDBStringEnumTraits;

template <typename E>
concept KXDBStringEnum = std::is_enum_v<E> && requires(E value, std::string_view text) {
    { KXDBStringEnumTraits<E>::typeName } -> std::convertible_to<std::string_view>;
    { KXDBStringEnumTraits<E>::table.parse(text) } -> std::same_as<std::optional<E>>;
    { KXDBStringEnumTraits<E>::table.name(value) } -> std::same_as<std::string_view>;
};

/// The stored text of a case.
template <KXDBStringEnum E>
constexpr std::string_view rawValue(E value) {
    return KXDBStringEnumTraits<E>::table.name(value);
}

/// The case whose raw value is exactly `text` (no trimming, no case folding), or nothing.
template <KXDBStringEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    return KXDBStringEnumTraits<E>::table.parse(text);
}

/// Every case in declaration order.
template <KXDBStringEnum E>
constexpr auto allCases() {
    return KXDBStringEnumTraits<E>::table.allCases();
}

} // namespace zentrova::db
