#include "app/Localization/AppWordings.hpp"

#include "app/Localization/AppResources.hpp"
#include "domain/Localization/ZVFormat.hpp"
#include "domain/Localization/ZVLocalizer.hpp"

#include <ctime>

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

std::string AppWordings::clockTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

} // namespace zentrova::app
