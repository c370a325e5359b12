/*
 * Gives each failure of the direct link two texts: a fixed English one handed to the Error base,
 * and one for the wearer that message() looks up on demand. The code picks both, except that a
 * rejected call carries its own wording for the wearer.
 */
#include "watchdirect/WatchDirectError.hpp"

#include "watchkit/WatchKitResources.hpp"

namespace zentrova::watchdirect {

namespace {

const char* messageKey(WatchDirectError::Code code) {
    switch (code) {
    case WatchDirectError::Code::server:
        return "服务器暂时不可用";
    case WatchDirectError::Code::rejected:
        // message() returns the stored text before it gets here, so this case only keeps the
        // switch complete.
        return "";
    case WatchDirectError::Code::unauthorized:
        return "需要 iPhone 同步后才能直连";
    case WatchDirectError::Code::offline:
        return "无法连接服务器";
    case WatchDirectError::Code::malformed:
        return "服务器返回异常";
    case WatchDirectError::Code::noKey:
        return "请在 iPhone 上处理";
    }
    return "无法连接服务器";
}

const char* logText(WatchDirectError::Code code) {
    switch (code) {
    case WatchDirectError::Code::server:
        return "the relay answered with an error status";
    case WatchDirectError::Code::rejected:
        return "the remote call was refused";
    case WatchDirectError::Code::unauthorized:
        return "the relay refused the grant's token";
    case WatchDirectError::Code::offline:
        return "the relay could not be reached";
    case WatchDirectError::Code::malformed:
        return "the relay's answer does not read, or no request URL";
    case WatchDirectError::Code::noKey:
        return "no key for the session";
    }
    return "direct link failed";
}

} // namespace

// Only a server error carries its status into the base text: 503 ends it with "an error status
// 503". A rejection's wording stays in the text field and is not part of that line.
WatchDirectError::WatchDirectError(Code c, int status_, std::string text_)
    : Error(c == Code::server ? std::string(logText(c)) + " " + std::to_string(status_)
                              : std::string(logText(c)))
    , code(c)
    , status(status_)
    , text(std::move(text_)) {}

std::string WatchDirectError::message() const {
    if (code == Code::rejected)
        return text;
    return watch::trWatch(messageKey(code));
}

} // namespace zentrova::watchdirect
