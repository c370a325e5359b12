#include "app/Localization/AppWordings.hpp"

#include "app/Localization/AppResources.hpp"
#include "domain/Localization/ZVFormat.hpp"
#include "domain/Localization/ZVLocalizer.hpp"

namespace zentrova::app {

std::string AppWordings::counted(std::string_view key, std::int64_t count) {
    return counted(domain::ZVLanguage::resolved(), key, count);
}

std::string AppWordings::counted(domain::ZVLanguage language, std::string_view key, std::int64_t count) {
    if (count == 1)
        if (const auto bundle = AppResources::bundle())
            if (const auto folder = domain::ZVLocalizer::languageFolder(*bundle, language))
                if (const auto one = folder->entry(key, oneTable);
                    one && domain::ZVFormat::sameArguments(*one, key))
                    return domain::ZVFormat::format(*one, {count}, language.localeIdentifier());
    return AppResources::tr(language, key, {count});
}

std::string AppWordings::switchState(bool on) {
    return switchState(domain::ZVLanguage::resolved(), on);
}

std::string AppWordings::switchState(domain::ZVLanguage language, bool on) {
    return AppResources::trIn(language, stateTable, on ? "开启" : "关闭");
}

} // namespace zentrova::app
