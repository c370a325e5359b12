/*
 * Gathers small helpers for login code, which mostly delegate to the API and platform layers and
 * adapt their results.
 */
#include "kit/Auth/LoginRequests.hpp"

#include "kit/API/PeltoAPI.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace zentrova::kit {

std::optional<platform::Url> LoginRequests::url(const platform::Url& server, std::string_view route) {
    try {
        // Only PeltoAPIError becomes nothing; other exceptions still reach the caller.
        return PeltoAPI::url(server, route, false, {});
    } catch (const PeltoAPIError&) {
        return std::nullopt;
    }
}

bool LoginRequests::isCancellation(const std::exception_ptr& error) {
    return platform::isCancellation(error);
}

bool LoginRequests::isPairingCode(std::string_view text) {
    // Counts characters, not bytes, so six full-width digits pass although they take 18 bytes in
    // UTF-8. "12345" fails on length and "12a456" on its third character. A character of several
    // code points is judged by the first.
    auto characters = platform::text::characters(text);
    if (characters.size() != 6)
        return false;
    for (const auto& character : characters)
        if (!platform::text::isNumeric(platform::text::firstCodePoint(character)))
            return false;
    return true;
}

std::string LoginRequests::trimmed(std::string_view text) {
    return platform::text::trim(text, platform::text::isSpaceOrNewline);
}

} // namespace zentrova::kit
