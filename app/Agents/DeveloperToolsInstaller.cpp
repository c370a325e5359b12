/*
 * Sends the install request through the runner and reduces the outcome to success or a short
 * localised reason. A timeout is decided first, then the exit code, and the output is read only
 * after a failure.
 */
#include "app/Agents/DeveloperToolsInstaller.hpp"

#include "app/Agents/AgentText.hpp"
#include "app/Agents/DeveloperToolsLocator.hpp"
#include "platform/text/Text.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

Async<DeveloperToolsInstaller::Result> DeveloperToolsInstaller::install(platform::CommandRunning& runner,
                                                                        std::function<Async<bool>()> detect) {
    auto run =
        runner.run(DeveloperToolsLocator::selectPath, {"--install"}, std::nullopt, std::chrono::seconds(30));
    auto outcome = co_await std::move(run);
    if (outcome.timedOut)
        co_return Result{AgentText::tr("超时")};
    if (outcome.exitCode == 0)
        co_return Result{};
    auto text = platform::text::lowercased(outcome.standardError + "\n" + outcome.standardOutput);
    // Tools that are already there make the request fail, so this message may still mean success.
    // It is believed only if detect confirms it; otherwise the result is the general failure.
    if (text.find("already installed") != std::string::npos) {
        auto check = detect();
        if (co_await std::move(check))
            co_return Result{};
    }
    co_return Result{AgentText::tr("安装失败")};
}

} // namespace zentrova::app
