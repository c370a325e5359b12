#pragma once
// The rules the login clients share: how a route joins the server URL, which failures count as a
// cancellation, what a pairing code looks like.

#include "platform/Url.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <string_view>

namespace zentrova::kit {

struct LoginRequests {
    /// The server URL with one trailing "/" of its path dropped and `route` appended; scheme, host,
    /// port and query kept (the relay API's own joining of a route, without encoding). Nothing when
    /// the server URL has no scheme or the result is no URL.
    static std::optional<platform::Url> url(const platform::Url& server, std::string_view route);

    /// True for the task's cancellation (CancellationError, or an aborted asio operation).
    static bool isCancellation(const std::exception_ptr& error);

    /// Exactly six user-perceived characters, each numeric in the Unicode sense (digits of other
    /// scripts too).
    static bool isPairingCode(std::string_view text);

    /// `text` without white space and line breaks at both ends.
    static std::string trimmed(std::string_view text);
};

} // namespace zentrova::kit
