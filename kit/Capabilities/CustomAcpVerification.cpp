/*
 * Builds the outcome of a custom agent test as one value holding a state for each of the three
 * steps. Both factories fill the steps through stepStates, so a report carries the complete
 * ordered list whether the test passed or not. A failure starts out as a failed handshake; the
 * error code then picks the reason and hint and, when the program could not be started, moves the
 * failure back to the launch.
 */
#include "kit/Capabilities/CustomAcpVerification.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace text = platform::text;

namespace {

using State = CustomAcpStepState;

// Takes the states in step order; a caller that passes failed for one step passes notReached for
// those after it.
std::vector<std::pair<CustomAcpStep, State>> stepStates(State launch, State handshake, State capabilities) {
    return {{CustomAcpStep::launch, launch},
            {CustomAcpStep::handshake, handshake},
            {CustomAcpStep::capabilities, capabilities}};
}

/// The message up to its first colon, full-width or ASCII; the whole message without one.
std::string beforeFirstColon(const std::string& message) {
    // find returns npos, the largest value, for a colon that is absent, so the minimum is the
    // earliest colon present, or npos, with which substr keeps everything. "bad path: /x" becomes
    // "bad path".
    const auto ascii = message.find(':');
    const auto fullWidth = message.find("\uFF1A");
    return message.substr(0, std::min(ascii, fullWidth));
}

constexpr std::size_t failureReasonLimit = 120;

} // namespace

std::optional<CustomAcpStep> CustomAcpSteps::fromRawValue(int raw) {
    // The range check has to come before the cast, since a number such as 3 would otherwise become
    // a step without an enumerator.
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<CustomAcpStep>(raw);
}

std::string CustomAcpSteps::title(CustomAcpStep step) {
    switch (step) {
    case CustomAcpStep::launch:
        return KitResources::tr("启动进程");
    case CustomAcpStep::handshake:
        return KitResources::tr("握手（initialize）");
    case CustomAcpStep::capabilities:
        break;
    }
    return KitResources::tr("读取能力");
}

CustomAcpVerification CustomAcpVerification::success(std::vector<CapabilityChip> chips,
                                                     std::optional<double> elapsedSeconds) {
    return CustomAcpVerification{.passed = true,
                                 .reason = std::nullopt,
                                 .hint = std::nullopt,
                                 .steps = stepStates(State::done, State::done, State::done),
                                 .chips = std::move(chips),
                                 .elapsedSeconds = elapsedSeconds};
}

CustomAcpVerification CustomAcpVerification::failure(std::string_view message,
                                                     const std::optional<std::string>& code,
                                                     std::optional<double> elapsedSeconds) {
    const std::string trimmed = text::trim(message, text::isSpaceOrNewline);
    // A missing code becomes an empty string, which matches none of the named codes and ends in
    // the general branch.
    const std::string c = code.value_or("");
    std::string reason;
    std::string hint;
    // Codes that leave steps alone report a program that started but did not complete the
    // handshake; the launch errors below replace the list with launchFailed.
    auto steps = stepStates(State::done, State::failed, State::notReached);
    const auto launchFailed = stepStates(State::failed, State::notReached, State::notReached);
    if (c == "exec-not-found") {
        reason = KitResources::tr("找不到可执行文件（退出码 127）");
        hint = KitResources::tr("检查命令路径是否正确，或先在终端里运行一次确认可以启动。");
        steps = launchFailed;
    } else if (c == "exec-not-executable" || c == "path-invalid" || c == "path-not-absolute" ||
               c == "exec-required") {
        reason = beforeFirstColon(trimmed);
        hint = KitResources::tr("命令需要是可执行文件的绝对路径，或 PATH 里的命令名。");
        steps = launchFailed;
    } else if (c == "env-missing") {
        reason = trimmed;
        hint = KitResources::tr("缺少的环境变量需要在这台电脑上设置。");
        steps = launchFailed;
    } else if (c == "handshake-timeout") {
        reason = KitResources::tr("握手超时，没有收到回应");
        hint = KitResources::tr("命令能启动但没有回应握手。检查参数里是否缺少 acp 之类的子命令。");
    } else if (c == "exited-early") {
        reason = KitResources::tr("进程在握手前退出");
        hint = KitResources::tr("先在终端里运行同一条命令，看它为什么退出。");
    } else {
        // A blank message has been trimmed to nothing and gets a fixed text; any other is limited
        // to failureReasonLimit.
        reason = trimmed.empty() ? KitResources::tr("验证失败")
                                 : text::prefixCharacters(trimmed, failureReasonLimit);
        hint = KitResources::tr("确认命令和参数正确，且这条命令支持 ACP（标准输入输出）。");
    }
    return CustomAcpVerification{.passed = false,
                                 .reason = std::move(reason),
                                 .hint = std::move(hint),
                                 .steps = std::move(steps),
                                 .chips = {},
                                 .elapsedSeconds = elapsedSeconds};
}

} // namespace zentrova::kit
