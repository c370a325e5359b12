#pragma once
// A typed setting key of the registry: surface, text key, typed default and registry row. Immutable
// and shared freely between threads.

#include "store/Settings/AnySettingKey.hpp"
#include "store/Settings/SettingValueConvertible.hpp"

#include <string>
#include <utility>

namespace zentrova::store {

template <SettingValueConvertible T>
class SettingKey final : public AnySettingKey {
public:
    using Value = T;

    SettingKey(db::SettingSurface surface, std::string key, T defaultValue, SettingKeyMetadata metadata)
        : surface_(surface)
        , key_(std::move(key))
        , defaultValue_(std::move(defaultValue))
        , metadata_(std::move(metadata)) {}

    db::SettingSurface surface() const override { return surface_; }
    const std::string& key() const override { return key_; }
    const SettingKeyMetadata& metadata() const override { return metadata_; }
    const T& defaultValue() const { return defaultValue_; }
    SettingValue defaultSettingValue() const override {
        return SettingValueTraits<T>::toSettingValue(defaultValue_);
    }

private:
    db::SettingSurface surface_;
    std::string key_;
    T defaultValue_;
    SettingKeyMetadata metadata_;
};

} // namespace zentrova::store
