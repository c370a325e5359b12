/*
 * Carries every tunnel failure as one exception value and turns it into two texts. Each factory
 * fills only the fields its code uses and leaves the others empty or zero; the constructor then
 * builds the technical description for the Error base from them. endsShare and upstreamDown sort
 * remote refusals by their code string, and userMessage chooses the localised text, going through
 * fallbackMessage and fallbackKey for remote refusals alone.
 */
#include "kit/LocalPreview/LocalTunnelError.hpp"

#include "kit/Localization/KitResources.hpp"

#include <utility>

namespace zentrova::kit {

namespace {

// The remote text drops its second colon when no message came: rate_limited with an empty message
// reads "computer refused the tunnel call: rate_limited".
std::string describeTunnelError(LocalTunnelError::Code code, const std::string& remoteCode,
                                const std::string& message, std::int64_t limit) {
    using C = LocalTunnelError::Code;
    switch (code) {
    case C::remote:
        return "computer refused the tunnel call: " + remoteCode + (message.empty() ? "" : ": " + message);
    case C::unsupportedEncoding:
        return "unsupported content encoding: " + message;
    case C::transport:
        return "tunnel call failed: " + message;
    case C::bodyTooLarge:
        return "body larger than " + std::to_string(limit) + " bytes";
    case C::malformedResponse:
        return "malformed tunnel answer";
    }
    // The switch has no default, so a compiler can warn when a new Code lacks a case; this line
    // only serves a value outside the enumerators.
    return "tunnel error";
}

} // namespace

// The base is initialised before the members, so the description is built while rc and m are still
// whole. The moves into the members must stay after it.
LocalTunnelError::LocalTunnelError(Code c, std::string rc, std::string m, std::int64_t l)
    : Error(describeTunnelError(c, rc, m, l))
    , code(c)
    , remoteCode(std::move(rc))
    , message(std::move(m))
    , limit(l) {}

LocalTunnelError LocalTunnelError::remote(std::string code, std::string message) {
    return {Code::remote, std::move(code), std::move(message), 0};
}
LocalTunnelError LocalTunnelError::unsupportedEncoding(std::string encoding) {
    return {Code::unsupportedEncoding, {}, std::move(encoding), 0};
}
LocalTunnelError LocalTunnelError::transport(std::string description) {
    return {Code::transport, {}, std::move(description), 0};
}
LocalTunnelError LocalTunnelError::bodyTooLarge(std::int64_t limit) {
    return {Code::bodyTooLarge, {}, {}, limit};
}
LocalTunnelError LocalTunnelError::malformedResponse() {
    return {Code::malformedResponse, {}, {}, 0};
}

bool LocalTunnelError::endsShare() const {
    // A transport failure or an oversized body says nothing about the share itself, so only the
    // computer's own refusal can end it.
    if (code != Code::remote)
        return false;
    // Refusals that may pass, such as rate_limited or upstream_timeout, are left out and give
    // false.
    return remoteCode == "unknown_share" || remoteCode == "share_expired" || remoteCode == "quota_exceeded" ||
           remoteCode == "host_not_allowed" || remoteCode == "port_not_allowed";
}

bool LocalTunnelError::upstreamDown() const {
    return code == Code::remote && (remoteCode == "upstream_unreachable" || remoteCode == "upstream_timeout");
}

// The returned view points at a string literal, so it stays valid after the call. Codes match
// exactly, including case.
std::string_view LocalTunnelError::fallbackKey(std::string_view code) {
    struct Entry {
        std::string_view code;
        std::string_view key;
    };
    // Each code appears once, so the order of rows does not matter, while several codes may share
    // one text.
    static constexpr Entry table[] = {
        {"unknown_share", "这个预览已经停止分享。"},
        {"share_expired", "预览已到期，请重新开启。"},
        {"quota_exceeded", "这次预览的流量已用完，请重新开启。"},
        {"upstream_unreachable", "电脑上的服务没有响应，请确认它还在运行。"},
        {"upstream_timeout", "电脑上的服务响应太慢。"},
        {"rate_limited", "请求太频繁，请稍后再试。"},
        {"too_many_requests", "请求太频繁，请稍后再试。"},
        {"too_many_streams", "请求太频繁，请稍后再试。"},
        {"request_too_large", "上传的内容太大。"},
        {"response_too_large", "返回的内容太大。"},
        {"port_not_allowed", "这个端口不能分享。"},
        {"host_not_allowed", "这个端口不能分享。"},
    };
    for (const auto& entry : table)
        if (entry.code == code)
            return entry.key;
    // The code "unknown", which decodeReply fills in when a refusal names none, also ends here.
    return "预览出错了，请重试。";
}

std::string LocalTunnelError::fallbackMessage(std::string_view code) {
    return KitResources::tr(fallbackKey(code));
}

std::string LocalTunnelError::userMessage() const {
    switch (code) {
    case Code::remote:
        return fallbackMessage(remoteCode);
    case Code::unsupportedEncoding:
        return KitResources::tr("电脑返回了手机不支持的压缩格式。");
    case Code::transport:
        return KitResources::tr("和电脑的连接中断了，请检查网络后重试。");
    case Code::bodyTooLarge:
        return KitResources::tr("内容太大，已中断。");
    case Code::malformedResponse:
        return KitResources::tr("电脑返回的内容无法识别，请更新电脑上的 Zentrova。");
    }
    return KitResources::tr("预览出错了，请重试。");
}

} // namespace zentrova::kit
