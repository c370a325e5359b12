/*
 * Copies the locale identifier of the resolved user-interface language into an owned string.
 */
#include "domain/Localization/AppLocale.hpp"

#include "domain/Localization/ZVLanguage.hpp"

namespace zentrova::domain {

std::string AppLocale::current() {
    return std::string(ZVLanguage::resolved().localeIdentifier());
}

} // namespace zentrova::domain
