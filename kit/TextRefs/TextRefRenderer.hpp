#pragma once
// Renders text references at display time: every code the system sends (approvals, failed turns,
// launches, rules) with its Chinese key and the argument filled into its "%@". A code outside the
// table renders as nothing, and the caller shows a text of its own.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/TextRefs/SessionTextRef.hpp"
#include "platform/JsonValue.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct TextRefRenderer {
    using Date = std::chrono::system_clock::time_point;

    /// Every code the renderer knows, in ascending order.
    static const std::array<std::string_view, 57>& codes();

    /// The rendered text of `code` (exact match); nothing for an unknown code. "turn.rate_limit" reads
    /// "resetsAt" (milliseconds since 1970) and words the reset as a time today, "明天 %@" tomorrow, or
    /// the month and day with the time when it is further ahead.
    static std::optional<std::string> render(std::string_view code, const SessionTextRef::Arguments& args,
                                             Date now, const domain::AppCalendar& calendar);
    /// At the current time in the current calendar.
    static std::optional<std::string> render(std::string_view code, const SessionTextRef::Arguments& args);
    /// The reference rendered now, else `fallback`.
    static std::string text(const std::optional<SessionTextRef>& ref, const std::string& fallback);
    /// The failure of a raw message's content ({"failure": {"code": …, "args": {…}}}) rendered now;
    /// nothing when there is none or its code is unknown. Only integer, floating and text arguments
    /// are carried over.
    static std::optional<std::string> failureText(const platform::JsonValue::Object& content);
};

} // namespace zentrova::kit
