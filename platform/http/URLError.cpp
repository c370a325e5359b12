/*
 * Builds the exception for a failed transfer, with a message that is complete on construction. The
 * message is composed first from the code, its name, the detail and the URL; the parts are then
 * kept as fields, so a caller can branch on the code without parsing text. The name lookup also
 * accepts numbers outside the enum.
 */
#include "platform/http/URLError.hpp"

namespace zentrova::platform {

namespace {

// Empty parts drop their punctuation too: timedOut with detail "stalled" and no URL gives
// "URLError -1001 (timedOut): stalled".
std::string describe(URLError::Code code, const std::string& detail, const std::string& failingURL) {
    std::string text =
        "URLError " + std::to_string(static_cast<int>(code)) + " (" + URLError::name(code) + ")";
    if (!detail.empty())
        text += ": " + detail;
    if (!failingURL.empty())
        text += " [" + failingURL + "]";
    return text;
}

} // namespace

// The base class is initialised before the fields, so describe reads d and url before they are
// moved from.
URLError::URLError(Code c, std::string d, std::string url)
    : Error(describe(c, d, url))
    , code(c)
    , detail(std::move(d))
    , failingURL(std::move(url)) {}

std::string URLError::name(Code code) {
    switch (code) {
    case Code::unknown:
        return "unknown";
    case Code::cancelled:
        return "cancelled";
    case Code::badURL:
        return "badURL";
    case Code::timedOut:
        return "timedOut";
    case Code::unsupportedURL:
        return "unsupportedURL";
    case Code::cannotFindHost:
        return "cannotFindHost";
    case Code::cannotConnectToHost:
        return "cannotConnectToHost";
    case Code::networkConnectionLost:
        return "networkConnectionLost";
    case Code::dnsLookupFailed:
        return "dnsLookupFailed";
    case Code::httpTooManyRedirects:
        return "httpTooManyRedirects";
    case Code::resourceUnavailable:
        return "resourceUnavailable";
    case Code::notConnectedToInternet:
        return "notConnectedToInternet";
    case Code::redirectToNonExistentLocation:
        return "redirectToNonExistentLocation";
    case Code::badServerResponse:
        return "badServerResponse";
    case Code::cannotDecodeContentData:
        return "cannotDecodeContentData";
    case Code::internationalRoamingOff:
        return "internationalRoamingOff";
    case Code::dataNotAllowed:
        return "dataNotAllowed";
    case Code::dataLengthExceedsMaximum:
        return "dataLengthExceedsMaximum";
    case Code::secureConnectionFailed:
        return "secureConnectionFailed";
    case Code::serverCertificateHasBadDate:
        return "serverCertificateHasBadDate";
    case Code::serverCertificateUntrusted:
        return "serverCertificateUntrusted";
    case Code::serverCertificateHasUnknownRoot:
        return "serverCertificateHasUnknownRoot";
    }
    // Reached by a value cast from an unlisted number: -1100 gives "code -1100". Without a default
    // label, compilers can warn about an enumerator that lacks a case.
    return "code " + std::to_string(static_cast<int>(code));
}

} // namespace zentrova::platform
