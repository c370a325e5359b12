/*
 * Classifies the failure of an attempt and sets the pause before the next one. An error counts as
 * busy by its kind or by known phrases in its text, but busy details come only from a sessionBusy
 * error. The runner relies on that difference to tell a refusal from a busy answer worth waiting
 * for. Nothing here keeps state.
 */
#include "kit/Mirror/InPlaceContinue.hpp"

#include "kit/Localization/KitResources.hpp"
#include "kit/Mirror/TerminalTakeoverError.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::kit {

InPlaceContinue::Support InPlaceContinue::support(const MirrorAgentKind& kind) {
    auto k = kind.kind();
    return k == MirrorAgentKind::Case::codex || k == MirrorAgentKind::Case::dsh ? Support::inPlace
                                                                                : Support::unchanged;
}

std::chrono::milliseconds InPlaceContinue::retryDelay(int afterAttempt) {
    int exponent = std::max(afterAttempt - 1, 0);
    // Returning early also bounds the shift below, so a large attempt number cannot overflow it.
    // Attempts 1 to 4 give 3, 6, 12 and 24 seconds, and attempt 5 onwards gives 30.
    if (exponent >= 4)
        return std::chrono::seconds(30);
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(3) * (1 << exponent),
                                               std::chrono::seconds(30));
}

bool InPlaceContinue::isBusyMessage(std::string_view text) {
    // The search is for case-sensitive substrings, so a reworded message that matches none of
    // these is treated as an ordinary failure and is not retried.
    static constexpr std::array<std::string_view, 4> markers = {
        "正在电脑上运行", "已暂停接续", "already has an active writer", "session is already active"};
    return std::any_of(markers.begin(), markers.end(),
                       [&](std::string_view m) { return text.find(m) != std::string_view::npos; });
}

bool InPlaceContinue::isBusy(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TerminalTakeoverError& e) {
        if (e.kind == TerminalTakeoverError::Case::sessionBusy)
            return true;
        // A failed spawn is judged by its detail, other kinds by their description.
        if (e.kind == TerminalTakeoverError::Case::spawnFailed)
            return isBusyMessage(e.detail);
        return isBusyMessage(e.errorDescription().value_or(""));
    } catch (const LocalizedError& e) {
        if (auto description = e.errorDescription())
            return isBusyMessage(*description);
        // A LocalizedError need not be a std::exception, so the cast looks for a what() text to
        // fall back on.
        if (const auto* plain = dynamic_cast<const std::exception*>(&e))
            return isBusyMessage(plain->what());
        return false;
    } catch (const std::exception& e) {
        return isBusyMessage(e.what());
    } catch (...) {
        return false;
    }
}

// Gives nothing for an error that isBusy recognised only by its text.
std::optional<SessionWriterBusyInfo> InPlaceContinue::busyInfo(const std::exception_ptr& error) {
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const TerminalTakeoverError& e) {
        if (e.kind == TerminalTakeoverError::Case::sessionBusy)
            return e.busyInfo;
    } catch (...) {
        // Any other failure carries no busy session.
    }
    return std::nullopt;
}

std::string InPlaceContinue::busyQueuedText() {
    return KitResources::tr("电脑上正在用这个会话（Codex App / dsh 网页），等它停下后会自动发送");
}

std::string InPlaceContinue::locationText() {
    return KitResources::tr("在原会话中继续 · 电脑上重新打开即可看到");
}

std::string InPlaceContinue::neverStoppedText() {
    return KitResources::tr("电脑上的会话一直没有停下，消息没有发送，请稍后再试");
}

std::string InPlaceContinue::sendFailedText() {
    return KitResources::tr("发送失败，请重试");
}

} // namespace zentrova::kit
