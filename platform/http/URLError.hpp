#pragma once
// A failed HTTP transfer, with the numeric URL-loading error code that diagnostics store and the
// user-facing mapping reads (timedOut -1001, cannotConnectToHost -1004, cancelled -999, ...).

#include "platform/Error.hpp"

#include <string>
#include <string_view>

namespace zentrova::platform {

class URLError : public Error {
public:
    /// The URL-loading error codes the system distinguishes; any other code may still be carried.
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        httpTooManyRedirects = -1007,
        resourceUnavailable = -1008,
        notConnectedToInternet = -1009,
        redirectToNonExistentLocation = -1010,
        badServerResponse = -1011,
        cannotDecodeContentData = -1016,
        internationalRoamingOff = -1018,
        dataNotAllowed = -1020,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        serverCertificateHasBadDate = -1201,
        serverCertificateUntrusted = -1202,
        serverCertificateHasUnknownRoot = -1203,
    };

    /// The error domain stored beside a code in diagnostics.
    static constexpr std::string_view domain = "NSURLErrorDomain";

    /// `detail` is the transport's own text; `failingURL` the URL of the hop that failed.
    URLError(Code code, std::string detail = {}, std::string failingURL = {});

    Code code;
    std::string detail;
    std::string failingURL;

    int rawCode() const { return static_cast<int>(code); }
    /// The case name of a code ("timedOut"), "code <n>" for codes outside the list.
    static std::string name(Code code);
};

} // namespace zentrova::platform
