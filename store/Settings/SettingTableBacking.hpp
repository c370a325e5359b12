#pragma once
// A component that keeps table-backed settings in the tables their backing reference names. The
// shared stores have none; the components that own those tables read and write them.

#include "store/Settings/SettingDefinition.hpp"
#include "store/Settings/SettingStoreError.hpp"
#include "store/Settings/SettingValue.hpp"

#include <optional>

namespace zentrova::store {

class SettingTableBacking {
public:
    virtual ~SettingTableBacking() = default;
    /// The value, or nothing; may throw.
    virtual std::optional<SettingValue> read(const SettingDefinition& definition) = 0;
    /// A backing that does not write refuses with readOnlyTableBacked.
    virtual void write(const SettingValue&, const SettingDefinition& definition) {
        throw SettingStoreError::readOnlyTableBacked(definition.key);
    }
};

} // namespace zentrova::store
