/*
 * Localises the watch kit's texts through one shared bundle. Both trWatch forms end in
 * ZVLocalizer::format, while trvWatch passes its key and values together as one localization
 * value. Where the caller gives no language, ZVLanguage::resolved is asked at the call.
 */
#include "watchkit/WatchKitResources.hpp"

#include "domain/Localization/GlossaryLocalizer.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "domain/Localization/ZVResourceBundles.hpp"
#include "zentrova/BuildResourceDir.hpp"

namespace zentrova::watch {

namespace {
// Anchors the bundle search at the binary that holds the watch kit's code.
const char anchor = 0;
} // namespace

std::shared_ptr<domain::ZVBundle> WatchKitResources::bundle() {
    // The static keeps the result of the first search, so a bundle that was not found then stays
    // null for the rest of the process.
    static const std::shared_ptr<domain::ZVBundle> found = domain::ZVResourceBundles::moduleBundle(
        bundleName, &anchor, std::filesystem::path(ZV_BUILD_RESOURCE_DIR));
    return found;
}

std::string trWatch(std::string_view key, const std::vector<TextArgument>& arguments) {
    return trWatch(domain::ZVLanguage::resolved(), key, arguments);
}

std::string trWatch(domain::ZVLanguage language, std::string_view key,
                    const std::vector<TextArgument>& arguments) {
    const auto found = WatchKitResources::bundle();
    return domain::ZVLocalizer::format(std::string(key), found.get(), language, arguments);
}

std::string trvWatch(std::string_view key, const std::vector<TextArgument>& values) {
    const auto found = WatchKitResources::bundle();
    return domain::ZVLocalizer::string(domain::ZVLocalizationValue{std::string(key), values}, found.get(),
                                       domain::ZVLanguage::resolved());
}

void WatchGlossary::install() {
    // Bundle and language are read here, at the call, and handed to the table resolver.
    domain::GlossaryLocalizer::install(domain::GlossaryLocalizer::tableResolver(
        WatchKitResources::bundle(), domain::ZVLanguage::resolved()));
}

} // namespace zentrova::watch
