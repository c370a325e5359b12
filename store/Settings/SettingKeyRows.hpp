#pragma once
// Building registry keys from the rows of the setting_def seed (used by SettingKeys.cpp only): the
// seed holds each row's texts once, the registry adds the code, the typed default and the template.

#include "db/Seeds/SettingRegistrySeed.hpp"
#include "store/Settings/SettingKey.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace zentrova::store::SettingKeys::detail {

template <db::KXDBStringEnum E>
E parsed(std::string_view text) {
    // The seed is ours and checked by the registry tests; a bad raw text is a build mistake.
    return *db::fromRawValue<E>(text);
}

inline std::optional<std::string> text(const std::optional<std::string_view>& value) {
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

inline SettingKeyMetadata metadataOf(std::size_t row, std::string_view code) {
    const auto& seed = db::SettingRegistrySeed::rows().at(row);
    SettingKeyMetadata m;
    m.id = std::string(code);
    m.surface = parsed<db::SettingSurface>(seed.surface);
    m.scope = parsed<db::SettingScope>(seed.scope);
    m.valueType = parsed<db::SettingDefValueType>(seed.valueType);
    m.backedBy = parsed<db::SettingDefBackedBy>(seed.backedBy);
    m.backingRef = text(seed.backingRef);
    m.legacyKey = text(seed.legacyKey);
    m.groupKey = std::string(seed.groupKey);
    m.uiVisible = seed.uiVisible != 0;
    m.requiresModule = text(seed.requiresModule);
    m.registryDefaultJSON = std::string(seed.defaultJSON.value_or("null"));
    if (seed.key.find('<') != std::string_view::npos)
        m.pattern = std::string(seed.key);
    return m;
}

template <typename T>
SettingKey<T> key(std::size_t row, std::string_view code, T defaultValue) {
    SettingKeyMetadata m = metadataOf(row, code);
    auto surface = m.surface;
    return SettingKey<T>(surface, std::string(db::SettingRegistrySeed::rows().at(row).key),
                         std::move(defaultValue), std::move(m));
}

/// A JSON key whose typed default is its default JSON parsed (bare values allowed); text that does
/// not parse gives the JSON null.
template <typename T>
SettingKey<T> jsonKey(std::size_t row, std::string_view code) {
    SettingKeyMetadata m = metadataOf(row, code);
    SettingJSONValue value = SettingJSONValue::tryParse(m.registryDefaultJSON).value_or(SettingJSONValue());
    return key<T>(row, code, T(std::move(value)));
}

/// A key built from a template row: every placeholder replaced by `argument`, unchecked and
/// unescaped; the template's default and metadata, its pattern included.
template <typename T>
SettingKey<T> fromTemplate(const SettingKey<T>& pattern, std::string_view placeholder,
                           std::string_view argument) {
    std::string built = pattern.key();
    for (std::size_t at = built.find(placeholder); at != std::string::npos;
         at = built.find(placeholder, at + argument.size()))
        built.replace(at, placeholder.size(), argument);
    return SettingKey<T>(pattern.surface(), std::move(built), pattern.defaultValue(), pattern.metadata());
}

template <typename T>
std::shared_ptr<const AnySettingKey> copy(const SettingKey<T>& key) {
    return std::make_shared<const SettingKey<T>>(key);
}

} // namespace zentrova::store::SettingKeys::detail
