/*
 * Reduces failures from several error types and from free text to one category. The exception
 * overload finds the concrete type by dynamic_cast and sends embedded URL-loading codes through
 * classifyURLErrorCode; for an HTTP error it may also ask the text overload about the reply text.
 * What neither overload recognises ends as serverUnavailable. The remaining functions convert a
 * category to and from its wire name, where an unknown name gives nothing or an error, not a
 * default category.
 */
#include "kit/Sync/ConnectionFailureCategory.hpp"

#include "kit/Wire/PairingCodeError.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/Wire/ServerConnectivityError.hpp"
#include "platform/Json.hpp"
#include "platform/http/URLError.hpp"
#include "platform/text/Text.hpp"

#include <initializer_list>

namespace zentrova::kit {

namespace {

using Category = ConnectionFailureCategory;
using URLCode = platform::URLError::Code;

// Matches plain substrings with case respected, so needles must be lower case to be found in text
// that was lower-cased first. An empty needle would match everything.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (auto needle : needles)
        if (text.find(needle) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

ConnectionFailureCategory ConnectionFailureCategories::classifyURLErrorCode(int code) {
    // Client-certificate codes the platform's list does not name.
    constexpr int clientCertificateRejected = -1205;
    constexpr int clientCertificateRequired = -1206;
    switch (code) {
    case static_cast<int>(URLCode::notConnectedToInternet):
    case static_cast<int>(URLCode::networkConnectionLost):
    case static_cast<int>(URLCode::dataNotAllowed):
    case static_cast<int>(URLCode::internationalRoamingOff):
        return Category::noNetwork;
    case static_cast<int>(URLCode::cannotFindHost):
    case static_cast<int>(URLCode::dnsLookupFailed):
        return Category::dnsFailure;
    case static_cast<int>(URLCode::secureConnectionFailed):
    case static_cast<int>(URLCode::serverCertificateUntrusted):
    case static_cast<int>(URLCode::serverCertificateHasBadDate):
    case static_cast<int>(URLCode::serverCertificateHasUnknownRoot):
    case clientCertificateRejected:
    case clientCertificateRequired:
        return Category::tlsFailure;
    case static_cast<int>(URLCode::timedOut):
    case static_cast<int>(URLCode::resourceUnavailable):
        return Category::timeout;
    case static_cast<int>(URLCode::cancelled):
        return Category::cancelled;
    // Codes not listed above, including numbers that are no URL-loading code at all, count as an
    // unavailable server.
    default:
        return Category::serverUnavailable;
    }
}

ConnectionFailureCategory ConnectionFailureCategories::classify(const std::exception& error) {
    if (const auto* api = dynamic_cast<const PeltoAPIError*>(&error)) {
        switch (api->code) {
        case PeltoAPIError::Code::network:
            return classifyURLErrorCode(api->urlErrorCode);
        case PeltoAPIError::Code::http:
            // 426 and 401 are decided by the status alone, before the reply text is looked at.
            if (api->status == 426)
                return Category::versionIncompatible;
            if (api->status == 401)
                return Category::authenticationRequired;
            // The reply text can only change the result to versionIncompatible. A 500 whose text
            // says "timeout" stays serverUnavailable, and a missing text reads as empty and gives
            // the same.
            return classify(api->text.value_or("")) == Category::versionIncompatible
                       ? Category::versionIncompatible
                       : Category::serverUnavailable;
        case PeltoAPIError::Code::unauthorized:
            return Category::authenticationRequired;
        default:
            return Category::serverUnavailable;
        }
    }
    if (const auto* url = dynamic_cast<const platform::URLError*>(&error))
        return classifyURLErrorCode(url->rawCode());
    // value is read as a URL-loading code only when the check's code is unreachable; for the other
    // codes it is left unread.
    if (const auto* check = dynamic_cast<const ServerConnectivityError*>(&error))
        return check->code == ServerConnectivityError::Code::unreachable ? classifyURLErrorCode(check->value)
                                                                         : Category::serverUnavailable;
    if (const auto* pairing = dynamic_cast<const PairingCodeError*>(&error))
        return pairing->code == PairingCodeError::Code::network ? classifyURLErrorCode(pairing->urlErrorCode)
                                                                : Category::serverUnavailable;
    return Category::serverUnavailable;
}

// The order of the tests decides when a text holds several phrases: "TLS handshake timeout" is a
// tlsFailure because "tls" is tested before "timeout". Each wire name also sorts to its own
// category, "server-unreachable" by falling through to the end, which a changed phrase or order
// could break.
ConnectionFailureCategory ConnectionFailureCategories::classify(std::string_view rawReason) {
    const std::string text = platform::text::lowercased(rawReason);
    if (containsAny(text, {"no-network", "offline"}))
        return Category::noNetwork;
    if (containsAny(text, {"dns", "cannot find host", "name or service not known"}))
        return Category::dnsFailure;
    if (containsAny(text, {"tls", "ssl", "certificate", "secure connection"}))
        return Category::tlsFailure;
    if (containsAny(text, {"timedout", "timed out", "timeout"}))
        return Category::timeout;
    if (containsAny(text, {"cancel"}))
        return Category::cancelled;
    // "device_revoked" has to be the whole text, while the other phrases may stand anywhere in it.
    if (containsAny(text, {"auth-required", "invalid authentication token", "missing authentication token",
                           "unauthorized"}) ||
        text == "device_revoked")
        return Category::authenticationRequired;
    if (containsAny(text, {"version-incompatible", "unsupported version", "incompatible", "update your cli",
                           "unsupported agent type"}))
        return Category::versionIncompatible;
    return Category::serverUnavailable;
}

std::string_view ConnectionFailureCategories::rawValue(ConnectionFailureCategory category) {
    return connectionFailureCategoryNames.name(category);
}

std::optional<ConnectionFailureCategory> ConnectionFailureCategories::fromRawValue(std::string_view raw) {
    return connectionFailureCategoryNames.parse(raw);
}

platform::Json ConnectionFailureCategories::encode(ConnectionFailureCategory category) {
    return std::string(rawValue(category));
}

// Strict where classify is lenient: a value that is not a string and a name that is not in the
// table both throw, so neither silently turns into serverUnavailable.
ConnectionFailureCategory ConnectionFailureCategories::decode(const platform::Json& json) {
    if (!json.is_string())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "", "a failure category is a string");
    auto found = fromRawValue(json.get<std::string>());
    if (!found)
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "",
                                  "unknown failure category " + json.get<std::string>());
    return *found;
}

} // namespace zentrova::kit
