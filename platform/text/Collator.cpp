/*
 * Orders texts by the rules of a locale through an ICU collator held behind Impl. The constructor
 * does all the setup, and compare only reads it afterwards. If ICU supplies no collator or a
 * comparison fails, plain byte order takes over, so a result always comes back.
 */
#include "platform/text/Collator.hpp"

#include "platform/text/IcuText.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <string>

namespace zentrova::platform::text {

struct Collator::Impl {
    std::unique_ptr<icu::Collator> collator;
};

Collator::Collator(std::string_view localeIdentifier, Strength strength)
    : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(std::string(localeIdentifier).c_str());
    impl_->collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !impl_->collator) {
        // ICU calls do nothing when handed a failed status, so it must be cleared before the
        // second attempt.
        status = U_ZERO_ERROR;
        impl_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    // Secondary strength treats "a" and "A" as equal but keeps "e" and "é" apart.
    if (impl_->collator)
        impl_->collator->setStrength(strength == Strength::caseInsensitive ? icu::Collator::SECONDARY
                                                                           : icu::Collator::TERTIARY);
}

// Defaulted here because Impl must be complete where its owner destroys it.
Collator::Collator(Collator&&) noexcept = default;
Collator& Collator::operator=(Collator&&) noexcept = default;
Collator::~Collator() = default;

int Collator::compare(std::string_view a, std::string_view b) const {
    // A moved-from collator has no impl_ and also ends up here.
    if (!impl_ || !impl_->collator)
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    // compare() is const on a collator nobody changes after construction, which ICU allows from
    // several threads at once.
    auto result = impl_->collator->compare(icu_text::fromUTF8(a), icu_text::fromUTF8(b), status);
    if (U_FAILURE(status))
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

} // namespace zentrova::platform::text
