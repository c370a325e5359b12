// The engine's stateless helpers that every mirror engine shares: the user texts of failures and the
// cap on the number of sessions kept in a state file.

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/Mirror/MirrorSessionWriteError.hpp"
#include "kit/Wire/PeltoAPIError.hpp"

#include <vector>

namespace zentrova::app {

namespace {

// Without arguments the plain lookup is used, so a key that holds a placeholder must be passed
// together with its values.
std::string localized(const std::string& key, const std::vector<domain::ZVFormatArg>& arguments = {}) {
    const auto bundle = AppResources::bundle();
    if (arguments.empty()) {
        return domain::ZVLocalizer::string(key, bundle.get(), domain::ZVLanguage::resolved());
    }
    return domain::ZVLocalizer::format(key, bundle.get(), domain::ZVLanguage::resolved(), arguments);
}

} // namespace

// The error's dynamic type picks the text, then its code picks the wording. A PeltoAPIError code
// that is not listed, like an exception of another type, ends in the generic retry text.
std::string TerminalMirrorEngine::describe(const std::exception& error) {
    if (const auto* write = dynamic_cast<const kit::MirrorSessionWriteError*>(&error)) {
        switch (write->code) {
        case kit::MirrorSessionWriteError::Code::incompatibleKey:
            return localized("一条对话暂停同步，请用原账号重新连接");
        case kit::MirrorSessionWriteError::Code::unavailable:
            return localized("暂时找不到这条对话，稍后自动重试");
        }
    }
    if (const auto* api = dynamic_cast<const kit::PeltoAPIError*>(&error)) {
        switch (api->code) {
        case kit::PeltoAPIError::Code::network:
            return localized("无法连接服务器，稍后自动重试");
        case kit::PeltoAPIError::Code::http:
            // The status fills the %lld placeholder, so a 503 reply shows 503 in the brackets.
            return localized("服务器返回错误（%lld）", {api->status});
        case kit::PeltoAPIError::Code::unauthorized:
            return localized("账号登录已失效，请重新绑定");
        default:
            break;
        }
    }
    return localized("同步失败，稍后自动重试");
}

// Rethrowing is the way to get back the dynamic type that the other overload tests. A null pointer
// throws nothing and falls through to the generic text.
std::string TerminalMirrorEngine::describe(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        // Not a std::exception: the generic retry text below.
    }
    return localized("同步失败，稍后自动重试");
}

// Drops entries in the container's order, not by age, and spares sessions that are still mirrored,
// so the state can stay above the cap. With 5 sessions, a cap of 3 and one ended session, that one
// goes and 4 remain. The result is true whenever the count was over the cap, even if no entry
// could be dropped.
bool TerminalMirrorEngine::capState(MirrorState& state, std::size_t maxTracked) {
    const auto count = state.sessions.size();
    if (count <= maxTracked) {
        return false;
    }
    auto excess = count - maxTracked;
    for (auto it = state.sessions.begin(); it != state.sessions.end() && excess > 0;) {
        const auto& session = it->second;
        if (session.ended || !session.peltoSessionId) {
            // erase returns the next position, which is why the loop header does not advance the
            // iterator itself.
            it = state.sessions.erase(it);
            --excess;
        } else {
            ++it;
        }
    }
    return true;
}

} // namespace zentrova::app
