#pragma once
// Decimal numbers in a locale's digits and separators, with a fixed number of fraction digits, from
// ICU's number formatter. Any thread may call it.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform::text {

struct NumberFormat {
    /// `value` in decimal style with exactly `fractionDigits` fraction digits (0 to 20), rounded half
    /// to even; the locale's grouping separator only when `grouping` is set. Nothing when the value
    /// is not finite or ICU cannot format it.
    static std::optional<std::string> decimal(double value, int fractionDigits, bool grouping,
                                              std::string_view localeIdentifier);
};

} // namespace zentrova::platform::text
