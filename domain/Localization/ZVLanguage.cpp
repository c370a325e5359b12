/*
 * Turns the locale settings in the environment into one of two interface languages. userLanguages
 * reads the variables as tags, preferredLocalizations keeps those that map to a carried
 * localisation, and resolve lets the first one left decide. resolved runs this chain once and
 * keeps the answer; English is the result when nothing matches.
 */
#include "domain/Localization/ZVLanguage.hpp"

#include <algorithm>
#include <cstdlib>

namespace zentrova::domain {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which bytes of non-ASCII text can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

/// "zh_CN.UTF-8@stroke" → "zh-CN"; nothing for the C and POSIX locales.
std::optional<std::string> tagOfLocale(std::string_view name) {
    // Without "." or "@" the search gives npos and the whole name is kept; a name that starts with
    // either becomes empty and is dropped below.
    std::string tag(name.substr(0, name.find_first_of(".@")));
    if (tag.empty() || tag == "C" || tag == "POSIX")
        return std::nullopt;
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

} // namespace

std::string_view ZVLanguage::rawValue() const {
    return value_ == zhHans ? "zh-Hans" : "en";
}
std::string_view ZVLanguage::lprojName() const {
    return rawValue();
}
std::string_view ZVLanguage::localeIdentifier() const {
    return value_ == zhHans ? "zh_CN" : "en_US";
}

std::optional<ZVLanguage> ZVLanguage::fromRawValue(std::string_view raw) {
    if (raw == "zh-Hans")
        return ZVLanguage(zhHans);
    if (raw == "en")
        return ZVLanguage(en);
    return std::nullopt;
}

ZVLanguage ZVLanguage::resolve(const std::vector<std::string>& preferred) {
    for (const auto& entry : preferred) {
        if (entry.empty())
            continue;
        return lower(entry).starts_with("zh") ? zhHans : en;
    }
    return en;
}

std::vector<std::string> ZVLanguage::preferredLocalizations(const std::vector<std::string>& userLanguages) {
    std::vector<std::string> out;
    for (const auto& language : userLanguages) {
        std::string l = lower(language);
        std::string carried;
        // Every tag that begins with "zh" counts, so "zh-TW" also gives "zh-Hans". English needs
        // the bare code or a separator after it, which keeps longer codes that merely begin with
        // "en" out.
        if (l.starts_with("zh"))
            carried = "zh-Hans";
        else if (l == "en" || l.starts_with("en-") || l.starts_with("en_"))
            carried = "en";
        else
            continue;
        // Keeps the first appearance only: "fr-FR", "en-GB", "zh-CN", "en" gives "en", "zh-Hans".
        if (std::find(out.begin(), out.end(), carried) == out.end())
            out.push_back(carried);
    }
    return out;
}

std::vector<std::string> ZVLanguage::userLanguages() {
    std::vector<std::string> tags;
    auto add = [&](std::string_view name) {
        if (auto tag = tagOfLocale(name))
            tags.push_back(*tag);
    };
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
        std::string_view rest(list);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            add(rest.substr(0, colon));
            // The last entry must end the loop here: npos + 1 wraps to 0, so the line below would
            // remove nothing and the loop would never finish.
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            add(value);
            // The first non-empty variable ends the search even when it names no language:
            // LC_ALL=C hides LANG=zh_CN.
            break;
        }
    }
    return tags;
}

ZVLanguage ZVLanguage::resolved() {
    static const ZVLanguage language = resolve(preferredLocalizations(userLanguages()));
    return language;
}

std::ostream& operator<<(std::ostream& out, ZVLanguage language) {
    return out << language.rawValue();
}

} // namespace zentrova::domain
