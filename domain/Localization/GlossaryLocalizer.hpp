#pragma once
// The process-wide translator of the glossary's words, installed by a higher module at start-up;
// without one the Chinese word is shown.

#include "domain/Localization/ZVLanguage.hpp"

#include <functional>
#include <memory>
#include <string>

namespace zentrova::domain {

class ZVBundle;

struct GlossaryLocalizer {
    /// Thread-safe; it may itself read glossary words (no lock is held while it runs).
    using Resolver = std::function<std::string(const std::string& word)>;

    /// Replaces the installed resolver; an empty function removes it. The last call wins.
    static void install(Resolver resolver);
    /// The resolver's answer for `word`, or `word` when none is installed.
    static std::string localize(const std::string& word);

    /// The resolver the modules install: the word looked up as a key in `bundle`'s default table
    /// for `language`, never run through a formatter; a word without an entry stays Chinese.
    static Resolver tableResolver(std::shared_ptr<ZVBundle> bundle, ZVLanguage language);
};

} // namespace zentrova::domain
