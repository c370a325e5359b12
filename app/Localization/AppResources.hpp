#pragma once
// The application's own localised texts: each is looked up by its Simplified Chinese wording in the
// application's string table for the interface language; a missing entry shows the key. A wording
// that means two things (退出: quitting the application, signing a device out) has its second
// meaning in a table of its own.

#include "domain/Localization/ZVBundle.hpp"
#include "domain/Localization/ZVFormat.hpp"
#include "domain/Localization/ZVLanguage.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct AppResources {
    static constexpr std::string_view bundleName = "Zentrova";
    /// The account's texts whose wording is also another text's: a device's sign-out (退出).
    static constexpr std::string_view accountTable = "Account";

    /// The application's resource bundle, found once; nothing when it is not there (texts stay Chinese).
    static std::shared_ptr<domain::ZVBundle> bundle();
    /// The text of `key` in the interface language.
    static std::string tr(std::string_view key);
    /// The text of `key` in `language`.
    static std::string tr(domain::ZVLanguage language, std::string_view key);
    /// The text of `key` used as a format with `arguments` ("%@" and "%lld", in order).
    static std::string tr(std::string_view key, const std::vector<domain::ZVFormatArg>& arguments);
    static std::string tr(domain::ZVLanguage language, std::string_view key,
                          const std::vector<domain::ZVFormatArg>& arguments);
    /// The text of `key` in the table `table` (such as `accountTable`), in the interface language.
    static std::string trIn(std::string_view table, std::string_view key);
    static std::string trIn(domain::ZVLanguage language, std::string_view table, std::string_view key);
};

} // namespace zentrova::app
