#include "app/Localization/AppResources.hpp"

#include "domain/Localization/ZVLocalizer.hpp"
#include "domain/Localization/ZVResourceBundles.hpp"
#include "zentrova/BuildResourceDir.hpp"

namespace zentrova::app {

namespace {
// Anchors the bundle search at the binary that holds the application's code.
const char anchor = 0;
} // namespace

std::shared_ptr<domain::ZVBundle> AppResources::bundle() {
    static const std::shared_ptr<domain::ZVBundle> found = domain::ZVResourceBundles::moduleBundle(
        bundleName, &anchor, std::filesystem::path(ZV_BUILD_RESOURCE_DIR));
    return found;
}

std::string AppResources::tr(std::string_view key) {
    return tr(domain::ZVLanguage::resolved(), key);
}

std::string AppResources::tr(domain::ZVLanguage language, std::string_view key) {
    const auto found = bundle();
    return domain::ZVLocalizer::string(std::string(key), found.get(), language);
}

std::string AppResources::tr(std::string_view key, const std::vector<domain::ZVFormatArg>& arguments) {
    return tr(domain::ZVLanguage::resolved(), key, arguments);
}

std::string AppResources::tr(domain::ZVLanguage language, std::string_view key,
                             const std::vector<domain::ZVFormatArg>& arguments) {
    const auto found = bundle();
    return domain::ZVLocalizer::format(std::string(key), found.get(), language, arguments);
}

std::string AppResources::trIn(std::string_view table, std::string_view key) {
    return trIn(domain::ZVLanguage::resolved(), table, key);
}

std::string AppResources::trIn(domain::ZVLanguage language, std::string_view table, std::string_view key) {
    const auto found = bundle();
    return domain::ZVLocalizer::string(std::string(key), found.get(), language, std::string(table));
}

} // namespace zentrova::app
