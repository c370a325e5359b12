#pragma once
// Why a database is open read-only: its schema is newer than this build supports, or the caller asked.

#include <cstdint>

namespace zentrova::db {

struct KXDBReadOnlyReason {
    enum class Kind { newerSchema, requested };
    Kind kind = Kind::requested;
    /// The file's schema version and the highest this build knows (newerSchema only).
    std::int32_t found = 0;
    std::int32_t supported = 0;

    static KXDBReadOnlyReason newerSchema(std::int32_t found, std::int32_t supported) {
        return {Kind::newerSchema, found, supported};
    }
    static KXDBReadOnlyReason requested() { return {Kind::requested, 0, 0}; }

    friend bool operator==(const KXDBReadOnlyReason&, const KXDBReadOnlyReason&) = default;
};

} // namespace zentrova::db
