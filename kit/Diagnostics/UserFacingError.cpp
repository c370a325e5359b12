#include "kit/Diagnostics/UserFacingError.hpp"

#include "kit/Localization/KitResources.hpp"
#include "kit/Wire/PairingCodeError.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/Wire/ServerConnectivityError.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace zentrova::kit {

namespace {

using Code = platform::URLError::Code;

// The lookup keys of the sentences; the English forms live in the kit's string tables.
constexpr std::string_view noInternetKey =
    "无法联网。请检查网络；若网络正常，请在 设置 › App › Zentrova › 无线数据 中选择「WLAN 与蜂窝网络」。";
constexpr std::string_view serverUnreachableKey = "无法连接服务器，请稍后重试";
constexpr std::string_view updateRequiredKey = "请更新 Zentrova";
constexpr std::string_view genericKey = "出了点问题，请稍后重试";
constexpr std::string_view cancelledKey = "操作已取消";

/// Statuses of the clients that know no update answer: 500 and above mean the server is not there.
UserFacingError::Kind kindForStatus(int status) {
    return status < 500 ? UserFacingError::Kind::generic : UserFacingError::Kind::serverUnreachable;
}

bool holdsCJK(std::string_view text) {
    // Decode UTF-8 and look for a scalar in U+4E00...U+9FFF (three-byte sequences E4 B8 80 ... E9 BF BF).
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        auto b0 = static_cast<unsigned char>(text[i]);
        if ((b0 & 0xF0) != 0xE0)
            continue;
        auto b1 = static_cast<unsigned char>(text[i + 1]);
        auto b2 = static_cast<unsigned char>(text[i + 2]);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80)
            continue;
        unsigned scalar = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        if (scalar >= 0x4E00 && scalar <= 0x9FFF)
            return true;
    }
    return false;
}

} // namespace

UserFacingError::Kind UserFacingError::kindForURLCode(int code) {
    switch (static_cast<Code>(code)) {
    case Code::notConnectedToInternet:
    case Code::dataNotAllowed:
    case Code::internationalRoamingOff:
        return Kind::noInternet;
    case Code::timedOut:
    case Code::cannotFindHost:
    case Code::cannotConnectToHost:
    case Code::networkConnectionLost:
    case Code::dnsLookupFailed:
    case Code::secureConnectionFailed:
    case Code::serverCertificateUntrusted:
    case Code::serverCertificateHasBadDate:
    case Code::serverCertificateHasUnknownRoot:
    case Code::resourceUnavailable:
        return Kind::serverUnreachable;
    default:
        return Kind::generic;
    }
}

UserFacingError::Kind UserFacingError::kind(const std::exception_ptr& error) {
    if (!error)
        return Kind::generic;
    try {
        std::rethrow_exception(error);
    } catch (const platform::URLError& e) {
        return kindForURLCode(e.rawCode());
    } catch (const PeltoAPIError& e) {
        if (e.code == PeltoAPIError::Code::network)
            return kindForURLCode(e.urlErrorCode);
        if (e.code == PeltoAPIError::Code::http)
            return e.status == 426 ? Kind::updateRequired : kindForStatus(e.status);
        return Kind::generic;
    } catch (const PairingCodeError& e) {
        if (e.code == PairingCodeError::Code::network)
            return kindForURLCode(e.urlErrorCode);
        if (e.code == PairingCodeError::Code::http)
            return kindForStatus(e.status);
        return Kind::generic;
    } catch (const ServerConnectivityError& e) {
        if (e.code == ServerConnectivityError::Code::unreachable)
            return kindForURLCode(e.value);
        if (e.code == ServerConnectivityError::Code::badStatus)
            return kindForStatus(e.value);
        return Kind::generic;
    } catch (...) {
        return Kind::generic;
    }
}

std::string UserFacingError::text(const std::exception_ptr& error) {
    return text(error, currentLanguage());
}

std::string UserFacingError::text(const std::exception_ptr& error, Language language) {
    switch (kind(error)) {
    case Kind::noInternet:
        return noInternetText(language);
    case Kind::serverUnreachable:
        return serverUnreachableText(language);
    case Kind::updateRequired:
        return updateRequiredText(language);
    case Kind::generic:
        break;
    }
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const LocalizedError& e) {
            if (auto description = e.errorDescription()) {
                if (dynamic_cast<const LocalizedUserFacingError*>(&e) != nullptr || holdsCJK(*description))
                    return *description;
            }
        } catch (...) {
            // Not a localized error: it gets the cancellation or the generic text below.
        }
        if (platform::isCancellation(error))
            return cancelledText(language);
    }
    return genericText(language);
}

bool UserFacingError::suggestsOpeningSettings(std::string_view text) {
    return text == noInternetText();
}

std::string UserFacingError::noInternetText(Language language) {
    return KitResources::tr(language, noInternetKey);
}
std::string UserFacingError::serverUnreachableText(Language language) {
    return KitResources::tr(language, serverUnreachableKey);
}
std::string UserFacingError::updateRequiredText(Language language) {
    return KitResources::tr(language, updateRequiredKey);
}
std::string UserFacingError::genericText(Language language) {
    return KitResources::tr(language, genericKey);
}
std::string UserFacingError::cancelledText(Language language) {
    return KitResources::tr(language, cancelledKey);
}

UserFacingError::Language UserFacingError::currentLanguage() {
    return domain::ZVLanguage::resolved();
}

} // namespace zentrova::kit
