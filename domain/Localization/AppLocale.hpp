#pragma once
// The formatting locale of the process's user-interface language.

#include <string>

namespace zentrova::domain {

struct AppLocale {
    /// "zh_CN" or "en_US", from `ZVLanguage::resolved()`.
    static std::string current();
};

} // namespace zentrova::domain
