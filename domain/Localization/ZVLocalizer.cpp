/*
 * Looks up texts in a bundle's language folder and fills in their arguments, with the key as the
 * fallback at each step. The lookups go through languageFolder, which caches the folders of all
 * bundles in one table behind a mutex. Where arguments are filled in, checkedFormat first compares
 * the translation's conversions with those of the key, and ZVFormat then writes the text in the
 * locale of the requested language.
 */
#include "domain/Localization/ZVLocalizer.hpp"

#include "domain/Localization/ZVResourceBundles.hpp"
#include "platform/Log.hpp"
#include "platform/text/Text.hpp"

#include <map>
#include <mutex>
#include <set>

namespace zentrova::domain {

namespace {

// The map is keyed by the bundle's address, so each entry also holds the bundle itself: were it
// freed, a new bundle could get the same address and be given the old one's folder.
struct LprojCache {
    struct Found {
        std::shared_ptr<const ZVBundle> owner;
        std::shared_ptr<ZVBundle> lproj;
    };
    std::mutex mutex;
    std::map<std::pair<const ZVBundle*, ZVLanguage::Value>, Found> found;
};

LprojCache& lprojs() {
    static LprojCache cache;
    return cache;
}

const platform::Logger& log() {
    static const platform::Logger logger(platform::logSubsystem, "localization");
    return logger;
}

/// The translation of `key` when it takes the same arguments as the key; the key otherwise.
std::string checkedFormat(const std::string& key, std::optional<std::string> translation) {
    // A missing or identical translation needs no comparison of arguments, since the key trivially
    // agrees with itself.
    if (!translation || *translation == key)
        return key;
    if (!ZVFormat::sameArguments(key, *translation)) {
        // Once per key: a text shown often would otherwise fill the log.
        static std::mutex mutex;
        static std::set<std::string, std::less<>> reported;
        std::lock_guard lock(mutex);
        // insert tells whether the key is new. The set does not record the language, so a key that
        // mismatches in both languages is logged once.
        if (reported.insert(key).second)
            log().error("translation of \"" + key +
                        "\" takes other arguments than its key; the key is shown");
        return key;
    }
    return *translation;
}

} // namespace

std::shared_ptr<ZVBundle> ZVLocalizer::languageFolder(const ZVBundle& bundle, ZVLanguage language) {
    auto& cache = lprojs();
    // Held during the disk search too, so two threads asking for the same folder search for it
    // once.
    std::lock_guard lock(cache.mutex);
    auto key = std::make_pair(&bundle, language.value());
    if (auto it = cache.found.find(key); it != cache.found.end())
        return it->second.lproj;
    auto path = bundle.pathForResource(language.lprojName(), "lproj");
    if (!path)
        path = bundle.pathForResource(platform::text::lowercased(language.lprojName()), "lproj");
    std::shared_ptr<ZVBundle> lproj = path ? ZVBundle::open(*path) : nullptr;
    // shared_from_this needs the bundle to be owned by a shared_ptr already; for one on the stack
    // it throws std::bad_weak_ptr. A null folder is stored as well.
    cache.found.emplace(key, LprojCache::Found{bundle.shared_from_this(), lproj});
    return lproj;
}

std::string ZVLocalizer::string(const std::string& key, const ZVBundle* bundle, ZVLanguage language,
                                const std::optional<std::string>& table) {
    if (bundle == nullptr)
        return key;
    auto lproj = languageFolder(*bundle, language);
    if (!lproj)
        return key;
    return lproj->entry(key, table ? std::string_view(*table) : ZVBundle::defaultTable).value_or(key);
}

std::string ZVLocalizer::format(const std::string& key, const ZVBundle* bundle, ZVLanguage language,
                                const std::vector<ZVFormatArg>& arguments) {
    std::optional<std::string> translation;
    if (bundle != nullptr)
        if (auto lproj = languageFolder(*bundle, language))
            translation = lproj->entry(key);
    // Returns before the argument check and the formatter, so "100%" stays as it is and "%%" keeps
    // both signs.
    if (arguments.empty())
        return translation.value_or(key);
    return ZVFormat::format(checkedFormat(key, std::move(translation)), arguments,
                            language.localeIdentifier());
}

std::string ZVLocalizer::string(const ZVLocalizationValue& value, const ZVBundle* bundle,
                                ZVLanguage language) {
    std::shared_ptr<ZVBundle> lproj;
    if (bundle != nullptr)
        lproj = languageFolder(*bundle, language);
    // Only a missing folder leads to the main bundle. If the folder exists but lacks the entry,
    // the key is shown without a second search.
    if (!lproj)
        if (auto main = ZVResourceBundles::mainBundle())
            lproj = languageFolder(*main, language);
    std::optional<std::string> translation;
    if (lproj)
        translation = lproj->entry(value.key);
    // Runs even with no arguments, so here "%%" in the text becomes "%", unlike in format.
    return ZVFormat::format(checkedFormat(value.key, std::move(translation)), value.arguments,
                            language.localeIdentifier());
}

} // namespace zentrova::domain
