/*
 * Serves kit texts from one bundle shared by the whole process. The overloads without a language
 * resolve it anew at each call and hand on to the one that takes it, while interpolated values go
 * straight to the localizer's string lookup.
 */
#include "kit/Localization/KitResources.hpp"

#include "domain/Localization/ZVResourceBundles.hpp"
#include "zentrova/BuildResourceDir.hpp"

namespace zentrova::kit {

namespace {
// Anchors the bundle search at the binary that holds the kit's code.
const char anchor = 0;
} // namespace

std::shared_ptr<domain::ZVBundle> KitResources::bundle() {
    // The static makes the search run once, even with several threads calling first; a null result
    // is kept too and is not searched for again.
    static const std::shared_ptr<domain::ZVBundle> found = domain::ZVResourceBundles::moduleBundle(
        bundleName, &anchor, std::filesystem::path(ZV_BUILD_RESOURCE_DIR));
    return found;
}

std::string KitResources::tr(std::string_view key) {
    return tr(domain::ZVLanguage::resolved(), key, {});
}

std::string KitResources::tr(std::string_view key, const std::vector<TextArgument>& arguments) {
    return tr(domain::ZVLanguage::resolved(), key, arguments);
}

std::string KitResources::trv(const domain::ZVLocalizationValue& value) {
    const auto found = bundle();
    return domain::ZVLocalizer::string(value, found.get(), domain::ZVLanguage::resolved());
}

std::string KitResources::tr(domain::ZVLanguage language, std::string_view key,
                             const std::vector<TextArgument>& arguments) {
    const auto found = bundle();
    return domain::ZVLocalizer::format(std::string(key), found.get(), language, arguments);
}

} // namespace zentrova::kit
