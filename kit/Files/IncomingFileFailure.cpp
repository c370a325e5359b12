/*
 * Maps a stored exception to one localized sentence by rethrowing it and letting the catch clauses
 * sort it by type. The two error types that carry a code are split further by a switch. Whatever
 * matches no clause or case falls out of the try block to the generic download text.
 */
#include "kit/Files/IncomingFileFailure.hpp"

#include "kit/Files/IncomingFileError.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Async.hpp"

namespace zentrova::kit {

std::string IncomingFileFailure::message(const std::exception_ptr& error) {
    using Code = IncomingFileError::Code;
    const auto tr = [](std::string_view key) { return KitResources::tr(key); };
    try {
        // Rethrowing a null exception_ptr is undefined behaviour, so null skips the throw and ends
        // at the generic text.
        if (error)
            std::rethrow_exception(error);
    } catch (const IncomingFileError& e) {
        switch (e.code) {
        case Code::tooBig:
            return tr("文件超过 25 MB");
        case Code::empty:
            return tr("文件是空的");
        case Code::invalidRef:
            return tr("文件引用无效");
        case Code::sizeMismatch:
            return tr("收到的大小与电脑发送的不一致");
        case Code::decryptFailed:
            return tr("解密失败（这条会话的文件密钥不匹配）");
        }
    } catch (const PeltoAPIError& e) {
        switch (e.code) {
        case PeltoAPIError::Code::unauthorized:
            return tr("登录已过期，请重新登录");
        case PeltoAPIError::Code::http:
            // An http error with status 401 or 403 reads the same as the unauthorized code; a 500,
            // for instance, reaches the last return and shows its number.
            if (e.status == 401 || e.status == 403)
                return tr("登录已过期，请重新登录");
            if (e.status == 404)
                return tr("文件已不在服务器上（可能已过期）");
            return KitResources::trv({"服务器返回 %lld", {e.status}});
        case PeltoAPIError::Code::network:
            // The cast is needed because PeltoAPIError carries the URL error as a plain integer.
            if (e.urlErrorCode == static_cast<int>(platform::URLError::Code::notConnectedToInternet))
                return tr("没有网络");
            return tr("网络连接失败");
        case PeltoAPIError::Code::decoding:
        case PeltoAPIError::Code::invalidURL:
        case PeltoAPIError::Code::invalidResponse:
        case PeltoAPIError::Code::conflictingQuery:
            return tr("服务器响应无效");
        }
    } catch (const platform::URLError&) {
        return tr("网络连接失败");
    } catch (const platform::CancellationError&) {
        return tr("已取消");
    } catch (...) {
        // Any other failure is told as the generic download error below.
    }
    return tr("下载出错");
}

} // namespace zentrova::kit
