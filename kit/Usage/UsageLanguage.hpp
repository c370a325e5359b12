#pragma once
// The interface language of the usage texts and their lookups in the kit's string tables. The usage
// presentation reads the process's language; a thread can pin the other one for the texts it builds
// (both languages are rendered side by side in the tests).

#include "domain/Localization/ZVFormat.hpp"
#include "domain/Localization/ZVLanguage.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct UsageLanguage {
    /// The language pinned on this thread, else `ZVLanguage::resolved()`.
    static domain::ZVLanguage current();
    /// The formatting locale of `current()`: "zh_CN" or "en_US".
    static std::string locale();

    /// The table's text of `key` as it stands (a "%" stays).
    static std::string text(std::string_view key);
    /// The table's text of `key` filled with `arguments` ("%@" and "%lld" in order, "%%" a percent
    /// sign); the key itself, filled in, when the table has no entry.
    static std::string text(std::string_view key, const std::vector<domain::ZVFormatArg>& arguments);

    /// Pins a language on the calling thread while it lives; pins nest.
    class Pin {
    public:
        explicit Pin(domain::ZVLanguage language);
        ~Pin();
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;

    private:
        int previous_;
    };
};

} // namespace zentrova::kit
