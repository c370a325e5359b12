#include "kit/Mirror/TerminalTakeoverError.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

namespace {

const char* codeOf(TerminalTakeoverError::Case c) {
    using C = TerminalTakeoverError::Case;
    switch (c) {
    case C::forkFailed:
        return "fork_failed";
    case C::pending:
        return "spawn_pending";
    case C::directoryMissing:
        return "directory_missing";
    case C::spawnFailed:
        return "spawn_failed";
    case C::unsupportedAgent:
        return "unsupported_agent";
    case C::sessionBusy:
        return "session_busy";
    case C::sessionUnavailable:
        return "session_unavailable";
    case C::notMirrorSession:
        return "not_mirror_session";
    case C::terminalStillRunning:
        return "terminal_session_running";
    case C::machineUnavailable:
        return "machine_unavailable";
    case C::invalidSession:
        return "invalid_session";
    }
    return "spawn_failed";
}

} // namespace

TerminalTakeoverError::TerminalTakeoverError(Case c, std::string d)
    : Error(codeOf(c))
    , kind(c)
    , detail(std::move(d)) {}

TerminalTakeoverError::TerminalTakeoverError(Case c)
    : TerminalTakeoverError(c, {}) {}

TerminalTakeoverError TerminalTakeoverError::forkFailed(std::string message) {
    return {Case::forkFailed, std::move(message)};
}
TerminalTakeoverError TerminalTakeoverError::pending(std::optional<std::int64_t> retryAfterMilliseconds) {
    TerminalTakeoverError error(Case::pending, {});
    error.retryAfterMilliseconds = retryAfterMilliseconds;
    return error;
}
TerminalTakeoverError TerminalTakeoverError::directoryMissing(std::string path) {
    return {Case::directoryMissing, std::move(path)};
}
TerminalTakeoverError TerminalTakeoverError::spawnFailed(std::string message) {
    return {Case::spawnFailed, std::move(message)};
}
TerminalTakeoverError TerminalTakeoverError::unsupportedAgent(std::string agent) {
    return {Case::unsupportedAgent, std::move(agent)};
}
TerminalTakeoverError TerminalTakeoverError::sessionBusy(std::string message,
                                                         std::optional<SessionWriterBusyInfo> info) {
    TerminalTakeoverError error(Case::sessionBusy, std::move(message));
    error.busyInfo = std::move(info);
    return error;
}

std::string TerminalTakeoverError::code() const {
    return codeOf(kind);
}

std::optional<std::string> TerminalTakeoverError::errorDescription() const {
    switch (kind) {
    case Case::forkFailed:
        return KitResources::tr("复制会话失败：%@", {detail});
    case Case::pending:
        return KitResources::tr("电脑正在启动会话，请稍候");
    case Case::directoryMissing:
        return KitResources::tr("项目目录已不存在：%@", {detail});
    case Case::spawnFailed:
        return KitResources::tr("接管失败：%@", {detail});
    case Case::unsupportedAgent:
        return KitResources::tr("暂不支持接管 %@ 的会话，只能在手机上查看", {detail});
    case Case::sessionBusy:
        // The daemon's own sentence is shown as it came.
        if (!detail.empty())
            return detail;
        return KitResources::tr("电脑上正在用这个会话（Codex App / dsh 网页），等它停下后会自动发送");
    case Case::sessionUnavailable:
        return KitResources::tr("找不到这个会话");
    case Case::notMirrorSession:
        return KitResources::tr("这不是终端同步的会话");
    case Case::terminalStillRunning:
        return KitResources::tr(
            "终端里的会话仍在运行。接管会复制一份继续，在手机上的操作不会影响终端里的会话。");
    case Case::machineUnavailable:
        return KitResources::tr("这台电脑当前不在线，无法接管");
    case Case::invalidSession:
        return KitResources::tr("会话信息不完整，无法接管");
    }
    return std::nullopt;
}

} // namespace zentrova::kit
