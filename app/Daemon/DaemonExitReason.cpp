#include "app/Daemon/DaemonExitReason.hpp"

#include "app/Daemon/SettingsCorruptCopy.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <fstream>

namespace zentrova::app {

namespace {

constexpr std::string_view lastLineSeparator = "。最后一行日志：";

std::string baseText(std::int32_t code) {
    switch (code) {
    case 75:
        return "后台服务无法启动（exit 75：另一个后台服务仍占用着锁）";
    case 1:
        return "后台服务无法启动（exit 1：无法获得 daemon 锁，另一个后台服务可能仍在占用，或启动过程出错）";
    case 0:
        return "后台服务退出（exit 0：已有同版本的后台服务在运行，或它被正常停止）";
    default:
        return "后台服务异常退出（exit " + std::to_string(code) + "）";
    }
}

} // namespace

std::string DaemonExitReason::describe(std::int32_t code, const std::optional<std::string>& lastLine,
                                       const std::optional<DaemonLockFile::HeldMarker>& holder) {
    if (holder && (code == 75 || code == 1))
        return lockHolderSentence(*holder);
    if (lastLine && lastLine->find(SettingsCorruptCopy::cliMarker) != std::string::npos)
        return "后台服务无法启动（设置文件已损坏，见上方提示）" + std::string(lastLineSeparator) + *lastLine;
    std::string text = baseText(code);
    if (lastLine && !lastLine->empty())
        text += std::string(lastLineSeparator) + *lastLine;
    return text;
}

std::string DaemonExitReason::lockHolderSentence(const DaemonLockFile::HeldMarker& holder) {
    std::string version = holder.version ? "（版本 " + *holder.version + "）" : "";
    std::string opening = "另一个后台服务（进程 ";
    std::string closing = "）正在占用锁。点「重启后台服务」会停止它并重新启动。";
    if (holder.why == "starting") {
        closing = "）正在启动，请稍候；若一直没有好转，点「重启后台服务」。";
    } else if (holder.why == "unresponsive") {
        opening = "旧的后台服务（进程 ";
        closing = "）没有响应但仍占着锁。点「重启后台服务」会停止它并重新启动。";
    }
    return opening + std::to_string(holder.pid) + version + closing;
}

std::optional<std::string> DaemonExitReason::lastLine(std::string_view bytes) {
    std::optional<std::string> last;
    for (const auto& piece :
         platform::text::split(platform::BoundedCommandProcess::decodeUTF8Lossy(std::string(bytes)),
                               platform::text::isLineBreak)) {
        auto trimmed = platform::text::trim(piece, platform::text::isSpaceOrTab);
        if (!trimmed.empty())
            last = std::move(trimmed);
    }
    if (!last)
        return std::nullopt;
    return platform::text::prefixCharacters(*last, lastLineLimit);
}

std::optional<std::string> DaemonExitReason::readLastLine(const std::filesystem::path& file,
                                                          std::uint64_t maxBytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    if (!in || end <= 0)
        return std::nullopt;
    auto size = static_cast<std::uint64_t>(end);
    std::uint64_t start = size > maxBytes ? size - maxBytes : 0;
    in.seekg(static_cast<std::streamoff>(start), std::ios::beg);
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (bytes.empty())
        return std::nullopt;
    return lastLine(bytes);
}

} // namespace zentrova::app
