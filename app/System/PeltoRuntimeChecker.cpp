#include "app/System/PeltoRuntimeChecker.hpp"

#include "app/Agents/AgentText.hpp"
#include "app/System/RuntimeSignatureVerifier.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/text/Text.hpp"
#include "zentrova/RuntimePublicKey.hpp"

#include <filesystem>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace fs = std::filesystem;
using platform::Async;

namespace {

bool isSpaceOrTabClass(char32_t c) {
    return c == U'\t' || platform::text::isSpaceSeparator(c);
}

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

PeltoRuntimeChecker::PeltoRuntimeChecker(platform::CommandRunning& runner,
                                         std::optional<std::string> publicKeyHex)
    : runner_(runner)
    , publicKey_(publicKeyHex ? *publicKeyHex : compiledPublicKey()) {}

std::shared_ptr<PeltoRuntimeChecker> PeltoRuntimeChecker::withOwnRunner() {
    struct Owning {
        platform::CommandRunner runner{std::chrono::seconds(5)};
        PeltoRuntimeChecker checker{runner};
    };
    auto owning = std::make_shared<Owning>();
    return std::shared_ptr<PeltoRuntimeChecker>(owning, &owning->checker);
}

std::string PeltoRuntimeChecker::compiledPublicKey() {
    return ZV_RUNTIME_PUBLIC_KEY;
}

std::string PeltoRuntimeChecker::reason(const platform::CommandOutcome& outcome) {
    if (outcome.timedOut)
        return AgentText::tr("启动超时");
    auto lines = platform::text::split(outcome.standardError, isLineBreak);
    std::string chosen;
    for (const auto& line : lines)
        if (line.rfind("Error:", 0) == 0) {
            chosen = line;
            break;
        }
    if (chosen.empty() && !lines.empty())
        chosen = lines.front();
    chosen = platform::text::trim(chosen, isSpaceOrTabClass);
    if (outcome.exitCode == 9 || outcome.exitCode == 137)
        return AgentText::tr("进程被系统终止，可能是签名无效，请重新安装 Zentrova");
    if (!chosen.empty())
        return platform::text::prefixCharacters(chosen, 160);
    return AgentText::format("退出码 %@", {std::to_string(outcome.exitCode)});
}

Async<PeltoRuntimeCheckResult> PeltoRuntimeChecker::check(BundledPeltoRuntime runtime) {
    const std::string node = (runtime.directory / "node").string();
    const std::map<std::string, std::string> bare{{"PATH", "/usr/bin:/bin"}};
    auto first = runner_.run(node, {"--version"}, bare);
    auto version = co_await std::move(first);
    auto printed = platform::text::trim(version.standardOutput, platform::text::isWhiteSpace);
    if (version.exitCode != 0 || version.timedOut || printed.empty() || printed.front() != 'v')
        co_return PeltoRuntimeCheckResult::failed(
            AgentText::format("内置 node 无法运行（%@）", {reason(version)}));

    std::error_code ec;
    const fs::path scratch =
        fs::temp_directory_path(ec) / ("zentrova-zentrova-check-" + platform::SecureRandom::upperCaseUUID());
    platform::Files::createDirectories(scratch, ec);
    std::optional<std::string> failure;
    {
        std::map<std::string, std::string> environment{
            {"PATH", "/usr/bin:/bin"},
            {"HOME", domain::FileLocationGuard::readOnlyHomePath()},
            {"ZENTROVA_HOME_DIR", scratch.string()},
            {"ZENTROVA_BOOT_AGENT", "0"}};
        auto second = runner_.run(
            node, {"--no-warnings", "--no-deprecation", runtime.entryModule(), "--version"}, environment);
        auto entry = co_await std::move(second);
        if (entry.standardOutput.find("zentrova version: " + runtime.peltoVersion) == std::string::npos)
            failure = AgentText::format("后台服务无法运行（%@）", {reason(entry)});
    }
    fs::remove_all(scratch, ec);
    if (failure)
        co_return PeltoRuntimeCheckResult::failed(*failure);

    if (auto problem = RuntimeSignatureVerifier::verify(runtime.directory, publicKey_))
        co_return PeltoRuntimeCheckResult::failed(
            AgentText::format("内置运行时签名校验失败（%@）", {*problem}));
    co_return PeltoRuntimeCheckResult::passed();
}

} // namespace zentrova::app
