#pragma once
// The account service's wire rules that the client's pipeline applies: where a route lives under the
// server URL, how a value becomes one path segment, which AccountError a failed answer is, and how
// long Retry-After asks the client to wait.

#include "kit/Auth/AccountError.hpp"
#include "platform/Url.hpp"
#include "platform/http/HttpHeaders.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct AccountWire {
    /// The service's routes live under this path of the server URL.
    static constexpr std::string_view basePath = "/v1/kx/";

    /// The server URL's path without one trailing "/", then "/v1/kx/" and `relativePath` (already
    /// percent-encoded); scheme, host, port, query and fragment kept. Nothing when the server URL has
    /// no scheme or host, or the result does not read back as a URL.
    static std::optional<platform::Url> url(const platform::Url& serverURL, std::string_view relativePath);

    /// `value` as one path segment: letters, digits, "-", ".", "_" and "~" as they are, every other
    /// byte of its UTF-8 as "%" and two upper-case hexadecimal digits (a slash is %2F).
    static std::string pathSegment(std::string_view value);

    /// The failure an answer stands for. The service's "error" code wins over the status; a 401
    /// without a code, or with a code the table lacks, is invalidCredentials; "Account deleted" on a
    /// 401 stays unknown(401, "Account deleted") so that the caller can tell it apart.
    static AccountError
    mapError(int status, std::string_view body, const platform::HttpHeaders& headers,
             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    /// The wait that Retry-After asks for: a number of seconds, 0 or more, or an HTTP date ("Sun, 06
    /// Nov 1994 08:49:37 GMT"), counted from `now` and never below 0. Nothing without the header, for
    /// a negative number and for any other text.
    static std::optional<std::chrono::duration<double>> retryAfter(const platform::HttpHeaders& headers,
                                                                   std::chrono::system_clock::time_point now);

    /// An HTTP date in the fixed English form, in GMT; nothing for any other text.
    static std::optional<std::chrono::system_clock::time_point> httpDate(std::string_view text);
};

} // namespace zentrova::kit
