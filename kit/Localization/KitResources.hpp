#pragma once
// The shared kit's localised texts: every kit text is looked up by its Simplified Chinese wording in
// the kit's string tables for the process's interface language; a missing entry shows the key.

#include "domain/Localization/ZVBundle.hpp"
#include "domain/Localization/ZVFormat.hpp"
#include "domain/Localization/ZVLanguage.hpp"
#include "domain/Localization/ZVLocalizer.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

/// One value inserted into a localised format: a text for "%@", a whole number for "%lld".
using TextArgument = domain::ZVFormatArg;

struct KitResources {
    static constexpr std::string_view bundleName = "ZentrovaKit_ZentrovaKit";

    /// The kit's resource bundle, found once; nothing when it is not there (texts stay Chinese).
    static std::shared_ptr<domain::ZVBundle> bundle();
    /// The text of `key` in the interface language, unformatted (a "%" in it stays as written).
    static std::string tr(std::string_view key);
    /// The text of `key` used as a format with `arguments` ("%@" and "%lld", in order).
    static std::string tr(std::string_view key, const std::vector<TextArgument>& arguments);
    /// A text with interpolated values, always formatted; without the kit's folder for the language the
    /// application's own table is asked, and a key found nowhere stands for itself.
    static std::string trv(const domain::ZVLocalizationValue& value);
    /// The same in a given language.
    static std::string tr(domain::ZVLanguage language, std::string_view key,
                          const std::vector<TextArgument>& arguments = {});
};

} // namespace zentrova::kit
