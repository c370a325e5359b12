#pragma once
// The lookup of every user-visible text: the Simplified Chinese text is the key, looked up in a
// module's bundle for a language; the key itself shows when there is no bundle, no folder for the
// language or no entry. Format strings are filled in only when their translation takes the same
// arguments as the key; a translation that does not falls back to the key.

#include "domain/Localization/ZVBundle.hpp"
#include "domain/Localization/ZVFormat.hpp"
#include "domain/Localization/ZVLanguage.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::domain {

/// A text with interpolated values: the key is the literal text with a conversion in place of each
/// value ("%lld" for integers, "%@" for texts), the arguments fill them in.
struct ZVLocalizationValue {
    std::string key;
    std::vector<ZVFormatArg> arguments;
};

struct ZVLocalizer {
    /// The table's entry for `key` (the default table when `table` is nothing), else the key. Never
    /// formatted.
    static std::string string(const std::string& key, const ZVBundle* bundle, ZVLanguage language,
                              const std::optional<std::string>& table = std::nullopt);
    /// The default table's entry for `key`, else the key. With no arguments the text is returned as
    /// found, unformatted (a "%" stays); otherwise it is formatted in the language's locale.
    static std::string format(const std::string& key, const ZVBundle* bundle, ZVLanguage language,
                              const std::vector<ZVFormatArg>& arguments);
    /// The localised value, always formatted. Without a folder for the language in `bundle`, the
    /// program's main bundle is searched.
    static std::string string(const ZVLocalizationValue& value, const ZVBundle* bundle, ZVLanguage language);

    /// The language folder of a bundle, searched on disk once per (bundle, language); misses are
    /// remembered too. The cache keeps each bundle alive.
    static std::shared_ptr<ZVBundle> languageFolder(const ZVBundle& bundle, ZVLanguage language);
};

} // namespace zentrova::domain
