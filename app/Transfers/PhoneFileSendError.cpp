#include "app/Transfers/PhoneFileSendError.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/MCP/McpServiceError.hpp"
#include "kit/Files/IncomingFileError.hpp"
#include "kit/Files/TerminalAttachmentRules.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Cancellation.hpp"

namespace zentrova::app {

namespace {

using Code = PhoneFileSendError::Code;
using Rejection = kit::TerminalAttachmentRejection;

std::string tr(std::string_view key) {
    return AppResources::tr(key);
}

std::string caseName(Code code) {
    switch (code) {
    case Code::rejected:
        return "rejected";
    case Code::network:
        return "network";
    case Code::inbox:
        return "inbox";
    case Code::notBound:
        return "notBound";
    case Code::machineUnknown:
        return "machineUnknown";
    case Code::unreadable:
        return "unreadable";
    case Code::notRegularFile:
        return "notRegularFile";
    case Code::tooMany:
        return "tooMany";
    case Code::cancelled:
        return "cancelled";
    }
    return "unknown";
}

std::string rejectionMessage(const Rejection& rejection, domain::ZVLanguage language) {
    switch (rejection.code) {
    case Rejection::Code::tooBig:
        return kit::KitResources::tr(language, "文件不能超过 %lld MB",
                                     {kit::TerminalAttachmentRules::maxBytes / 1048576});
    case Rejection::Code::unsupportedType:
        return kit::KitResources::tr(language, "暂不支持此文件类型");
    case Rejection::Code::tooMany:
        return kit::KitResources::tr(language, "一条消息最多带 %lld 个文件",
                                     {kit::TerminalAttachmentRules::maxCount});
    case Rejection::Code::empty:
        return kit::KitResources::tr(language, "文件是空的");
    }
    return {};
}

} // namespace

PhoneFileSendError::PhoneFileSendError(Code c, Rejection r, std::string t)
    : Error("phone file send failed: " + caseName(c))
    , code(c)
    , rejection(r)
    , text(std::move(t)) {}

PhoneFileSendError::PhoneFileSendError(Code c)
    : PhoneFileSendError(c, Rejection{Rejection::Code::empty}, {}) {}

PhoneFileSendError PhoneFileSendError::rejected(Rejection rejection) {
    return {Code::rejected, rejection, {}};
}

PhoneFileSendError PhoneFileSendError::network(std::string text) {
    return {Code::network, Rejection{Rejection::Code::empty}, std::move(text)};
}

PhoneFileSendError PhoneFileSendError::inbox(std::string text) {
    return {Code::inbox, Rejection{Rejection::Code::empty}, std::move(text)};
}

const PhoneFileSendError& PhoneFileSendError::inboxOutdated() {
    static const PhoneFileSendError value = inbox(tr("电脑上的后台服务版本较旧，请更新 Zentrova 后重试"));
    return value;
}

const PhoneFileSendError& PhoneFileSendError::inboxPending() {
    static const PhoneFileSendError value =
        inbox(tr("网络不稳，文件已上传但还没登记到通知中心，请点“重试”再登记"));
    return value;
}

bool operator==(const PhoneFileSendError& a, const PhoneFileSendError& b) {
    if (a.code != b.code)
        return false;
    switch (a.code) {
    case Code::rejected:
        return a.rejection == b.rejection;
    case Code::network:
    case Code::inbox:
        return a.text == b.text;
    default:
        return true;
    }
}

PhoneFileSendError PhoneFileSendError::mapping(int urlCode) {
    using U = platform::URLError::Code;
    switch (static_cast<U>(urlCode)) {
    case U::notConnectedToInternet:
    case U::networkConnectionLost:
    case U::timedOut:
    case U::cannotFindHost:
    case U::cannotConnectToHost:
    case U::dnsLookupFailed:
        return network(tr("电脑当前无法联网，网络恢复后重试"));
    case U::cancelled:
        return PhoneFileSendError(Code::cancelled);
    default:
        return network(tr("网络出错，请重试"));
    }
}

PhoneFileSendError PhoneFileSendError::mapping(const std::exception_ptr& error) {
    if (!error)
        return network(tr("发送失败，请稍后重试"));
    if (platform::isCancellation(error))
        return PhoneFileSendError(Code::cancelled);
    try {
        std::rethrow_exception(error);
    } catch (const PhoneFileSendError& e) {
        return e;
    } catch (const mcp::McpServiceError& e) {
        return inbox(e.message);
    } catch (const kit::IncomingFileError& e) {
        if (e.code == kit::IncomingFileError::Code::tooBig)
            return rejected(Rejection{Rejection::Code::tooBig});
        if (e.code == kit::IncomingFileError::Code::empty)
            return rejected(Rejection{Rejection::Code::empty});
        return network(tr("上传出错，请重试"));
    } catch (const platform::URLError& e) {
        return mapping(e.rawCode());
    } catch (const kit::PeltoAPIError& e) {
        using P = kit::PeltoAPIError::Code;
        switch (e.code) {
        case P::network:
            return mapping(e.urlErrorCode);
        case P::http:
            if (e.status == 401 || e.status == 403)
                return network(tr("账号登录已失效，请在 Zentrova 里重新绑定"));
            if (e.status == 429)
                return network(tr("发送太频繁，稍等一分钟再试"));
            return network(AppResources::tr("服务器暂时不可用（%lld），请稍后重试", {e.status}));
        case P::unauthorized:
            return network(tr("账号登录已失效，请在 Zentrova 里重新绑定"));
        default:
            return network(tr("发送失败，请稍后重试"));
        }
    } catch (...) {
        return network(tr("发送失败，请稍后重试"));
    }
}

std::string PhoneFileSendError::message() const {
    return message(domain::ZVLanguage::resolved());
}

std::string PhoneFileSendError::message(domain::ZVLanguage language) const {
    auto t = [language](std::string_view key) { return AppResources::tr(language, key); };
    switch (code) {
    case Code::rejected:
        return rejectionMessage(rejection, language);
    case Code::network:
        return text;
    case Code::inbox:
        return AppResources::tr(language, "没能送到手机的通知中心：%@", {text});
    case Code::notBound:
        return t("还没有绑定手机");
    case Code::machineUnknown:
        return t("后台服务还没有登记这台电脑，稍等几秒再试");
    case Code::unreadable:
        return t("无法读取这个文件（没有权限，或文件已被移动）");
    case Code::notRegularFile:
        return t("只能发送文件，不能发送文件夹");
    case Code::tooMany:
        return AppResources::tr(language, "一次最多选 %lld 个文件", {kit::TerminalAttachmentRules::maxCount});
    case Code::cancelled:
        return t("已取消");
    }
    return {};
}

} // namespace zentrova::app
