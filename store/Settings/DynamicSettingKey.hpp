#pragma once
// A setting known to the store only by its text key (a merged document entry): its registry row and
// its default as an untyped value.

#include "store/Settings/AnySettingKey.hpp"

#include <string>
#include <utility>

namespace zentrova::store {

class DynamicSettingKey final : public AnySettingKey {
public:
    DynamicSettingKey(db::SettingSurface surface, std::string key, SettingKeyMetadata metadata,
                      SettingValue defaultValue)
        : surface_(surface)
        , key_(std::move(key))
        , metadata_(std::move(metadata))
        , defaultValue_(std::move(defaultValue)) {}

    db::SettingSurface surface() const override { return surface_; }
    const std::string& key() const override { return key_; }
    const SettingKeyMetadata& metadata() const override { return metadata_; }
    SettingValue defaultSettingValue() const override { return defaultValue_; }

private:
    db::SettingSurface surface_;
    std::string key_;
    SettingKeyMetadata metadata_;
    SettingValue defaultValue_;
};

} // namespace zentrova::store
