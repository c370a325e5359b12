#pragma once
// One show or hide override of one entity as the synced document and the override table carry it;
// entity type and mode stay texts so that values a newer device writes travel unchanged.

#include "db/Models/VisibilityOverrideEntityType.hpp"
#include "db/Models/VisibilityOverrideMode.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct VisibilityOverrideRow {
    std::string entityType;
    std::string entityID;
    std::string mode;
    std::int64_t createdMs = 0;
    /// The merge clock.
    std::int64_t updatedMs = 0;
    /// Set: withdrawn, the entity is automatic again.
    std::optional<std::int64_t> deletedMs{};
    /// The merge tie-break; empty when no device is recorded.
    std::string originDeviceID;
    std::int64_t v = 1;
    std::int64_t rev = 0;

    /// Entity type, U+001F, entity id.
    std::string id() const { return entityType + '\x1f' + entityID; }
    bool isActive() const { return !deletedMs.has_value(); }
    std::optional<db::VisibilityOverrideEntityType> entityTypeValue() const {
        return db::fromRawValue<db::VisibilityOverrideEntityType>(entityType);
    }
    std::optional<db::VisibilityOverrideMode> modeValue() const {
        return db::fromRawValue<db::VisibilityOverrideMode>(mode);
    }
    /// A later change, or an equal one from a device id that sorts later.
    bool supersedes(const VisibilityOverrideRow& other) const {
        if (updatedMs != other.updatedMs)
            return updatedMs > other.updatedMs;
        return originDeviceID > other.originDeviceID;
    }

    friend bool operator==(const VisibilityOverrideRow&, const VisibilityOverrideRow&) = default;
};

} // namespace zentrova::store
