#pragma once
// The watch kit's localised texts: every watch-kit text is looked up by its Simplified Chinese
// wording in the watch kit's string tables for the process's interface language.

#include "domain/Localization/ZVBundle.hpp"
#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Localization/KitResources.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::watch {

using kit::TextArgument;

struct WatchKitResources {
    static constexpr std::string_view bundleName = "ZentrovaKit_ZentrovaWatchKit";
    /// The watch kit's resource bundle, found once; nothing when it is not there.
    static std::shared_ptr<domain::ZVBundle> bundle();
};

/// The text of `key`; with arguments it is a format ("%@" a text, "%lld" a whole number).
std::string trWatch(std::string_view key, const std::vector<TextArgument>& arguments = {});
/// A key with interpolated values ("%@" and "%lld" in place of each), localised and filled in.
std::string trvWatch(std::string_view key, const std::vector<TextArgument>& values);
/// `trWatch` in a given language.
std::string trWatch(domain::ZVLanguage language, std::string_view key,
                    const std::vector<TextArgument>& arguments = {});

/// Points the domain glossary at the watch kit's texts; a later call replaces the earlier resolver.
struct WatchGlossary {
    static void install();
};

} // namespace zentrova::watch
