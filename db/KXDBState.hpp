#pragma once
// How a database is open: read-write (migrated and seeded) or read-only with its reason.

#include "db/KXDBReadOnlyReason.hpp"

#include <optional>

namespace zentrova::db {

struct KXDBState {
    /// Set exactly for a read-only state.
    std::optional<KXDBReadOnlyReason> readOnlyReason;

    static KXDBState readWrite() { return {}; }
    static KXDBState readOnly(KXDBReadOnlyReason reason) { return {reason}; }
    bool isReadOnly() const { return readOnlyReason.has_value(); }

    friend bool operator==(const KXDBState&, const KXDBState&) = default;
};

} // namespace zentrova::db
