/*
 * Represents a set of searchable session fields as bits of one integer, so that a query can name
 * its fields and a result can report where it matched. The named constants combine with the
 * operators, and the hash lets a set serve as a key in unordered containers.
 */
#pragma once
// The fields of a session that a search may look in, as a bit set.

#include <cstdint>

namespace zentrova::kit {

struct SessionSearchField {
    std::int64_t rawValue = 0;

    // Only declared here: the type is still incomplete inside its own body, so the constexpr
    // definitions have to follow the struct.
    static const SessionSearchField title, project, agent, path, summary, message, computer, all, metadata;

    constexpr bool contains(SessionSearchField other) const {
        // True only when all bits of the other set are present: 9 (title and path) contains 8 but
        // not 95. An empty set is contained in every set.
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr void insert(SessionSearchField other) { rawValue |= other.rawValue; }
    constexpr void remove(SessionSearchField other) { rawValue &= ~other.rawValue; }
    friend constexpr SessionSearchField operator|(SessionSearchField a, SessionSearchField b) {
        return {a.rawValue | b.rawValue};
    }
    friend constexpr SessionSearchField operator&(SessionSearchField a, SessionSearchField b) {
        return {a.rawValue & b.rawValue};
    }
    friend constexpr bool operator==(SessionSearchField, SessionSearchField) = default;
};

// A new field needs an unused power of two, or contains could not tell it from the others.
inline constexpr SessionSearchField SessionSearchField::title{1};
inline constexpr SessionSearchField SessionSearchField::project{2};
inline constexpr SessionSearchField SessionSearchField::agent{4};
inline constexpr SessionSearchField SessionSearchField::path{8};
inline constexpr SessionSearchField SessionSearchField::summary{16};
inline constexpr SessionSearchField SessionSearchField::message{32};
inline constexpr SessionSearchField SessionSearchField::computer{64};
inline constexpr SessionSearchField SessionSearchField::all{127};
// All fields but message: 127 - 32 = 95. A new field's bit has to be added here and to all by
// hand.
inline constexpr SessionSearchField SessionSearchField::metadata{95};

} // namespace zentrova::kit

template <>
struct std::hash<zentrova::kit::SessionSearchField> {
    std::size_t operator()(zentrova::kit::SessionSearchField value) const noexcept {
        return std::hash<std::int64_t>{}(value.rawValue);
    }
};
