#pragma once
// Language-aware ordering of texts for lists a person reads (sorted names, commands), as the
// interface language sorts them. No ICU type crosses this interface.

#include <memory>
#include <string_view>

namespace zentrova::platform::text {

class Collator {
public:
    enum class Strength {
        /// Letter case is ignored; accents still count.
        caseInsensitive,
        /// Every difference counts.
        full,
    };

    /// A collator for a locale identifier such as "zh_CN" or "en_US"; an unknown identifier falls
    /// back to the root order.
    explicit Collator(std::string_view localeIdentifier, Strength strength = Strength::caseInsensitive);
    Collator(Collator&&) noexcept;
    Collator& operator=(Collator&&) noexcept;
    ~Collator();

    /// Negative, zero or positive as `a` sorts before, with or after `b`. Invalid UTF-8 compares as
    /// U+FFFD. Safe to call from several threads at once.
    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zentrova::platform::text
