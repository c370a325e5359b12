/*
 * Chooses the language of the usage texts per thread and looks them up in it. Pins form a stack
 * through their saved values, so they must end in reverse order, on the thread that made them.
 */
#include "kit/Usage/UsageLanguage.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

namespace {
/// -1 while nothing is pinned, else the pinned language's value.
thread_local int pinned = -1;
} // namespace

domain::ZVLanguage UsageLanguage::current() {
    if (pinned < 0)
        return domain::ZVLanguage::resolved();
    return domain::ZVLanguage(static_cast<domain::ZVLanguage::Value>(pinned));
}

std::string UsageLanguage::locale() {
    return std::string(current().localeIdentifier());
}

std::string UsageLanguage::text(std::string_view key) {
    return KitResources::tr(current(), key, {});
}

std::string UsageLanguage::text(std::string_view key, const std::vector<domain::ZVFormatArg>& arguments) {
    return KitResources::tr(current(), key, arguments);
}

// Saves the old value before the body overwrites it; an outermost pin saves -1, which later
// restores the resolved language.
UsageLanguage::Pin::Pin(domain::ZVLanguage language)
    : previous_(pinned) {
    pinned = static_cast<int>(language.value());
}

UsageLanguage::Pin::~Pin() {
    pinned = previous_;
}

} // namespace zentrova::kit
