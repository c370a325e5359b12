/*
 * Words a daemon exit for the user and digs the last log line out of a file. describe() tries the
 * most specific cause first: the lock's holder, then a full disk, then a damaged settings file,
 * and last a sentence chosen by exit code. The first two replace everything else, while the other
 * two carry the log line along. Sentences are looked up by their Chinese text and the language. On
 * the log side, readLastLine() loads the end of the file and lastLine() picks the line from it.
 */
#include "app/Daemon/DaemonExitReason.hpp"

#include "app/Daemon/SettingsCorruptCopy.hpp"
#include "app/Localization/AppResources.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <fstream>

namespace zentrova::app {

namespace {

using domain::ZVLanguage;

std::string baseText(std::int32_t code, ZVLanguage language) {
    switch (code) {
    case 75:
        return AppResources::tr(language, "后台服务无法启动（exit 75：另一个后台服务仍占用着锁）");
    case 1:
        return AppResources::tr(
            language,
            "后台服务无法启动（exit 1：无法获得 daemon 锁，另一个后台服务可能仍在占用，或启动过程出错）");
    case 0:
        return AppResources::tr(language,
                                "后台服务退出（exit 0：已有同版本的后台服务在运行，或它被正常停止）");
    // Also covers signal numbers, which share the code field of an exit record. The value is
    // widened to match the %lld placeholder.
    default:
        return AppResources::tr(language, "后台服务异常退出（exit %lld）", {static_cast<std::int64_t>(code)});
    }
}

std::string withLastLine(const std::string& text, const std::string& line, ZVLanguage language) {
    return AppResources::tr(language, "%@。最后一行日志：%@", {text, line});
}

} // namespace

std::string DaemonExitReason::describe(std::int32_t code, const std::optional<std::string>& lastLine,
                                       const std::optional<DaemonLockFile::HeldMarker>& holder,
                                       const std::optional<std::filesystem::path>& fullDisk,
                                       ZVLanguage language) {
    // The order decides when several causes are present: with both a holder and a full disk, code
    // 1 names the holder but code 2 names the disk.
    if (holder && (code == 75 || code == 1))
        return lockHolderSentence(*holder, language);
    if (fullDisk && code != 0)
        return fullDiskSentence(*fullDisk, language);
    // The marker may stand anywhere in the line, and the exit code plays no part. The raw line is
    // still appended.
    if (lastLine && lastLine->find(SettingsCorruptCopy::cliMarker) != std::string::npos)
        return withLastLine(AppResources::tr(language, "后台服务无法启动（设置文件已损坏，见上方提示）"),
                            *lastLine, language);
    std::string text = baseText(code, language);
    if (lastLine && !lastLine->empty())
        return withLastLine(text, *lastLine, language);
    return text;
}

std::string DaemonExitReason::describe(const DaemonExitRecord& record, ZVLanguage language) {
    return describe(record.code, record.lastLine, record.lockHolder, record.fullDisk, language);
}

std::string DaemonExitReason::lockHolderSentence(const DaemonLockFile::HeldMarker& holder,
                                                 ZVLanguage language) {
    // An unknown version becomes an empty string, so its placeholder vanishes from the sentence
    // without leaving empty brackets.
    const std::string version =
        holder.version ? AppResources::tr(language, "（版本 %@）", {*holder.version}) : std::string();
    const std::int64_t pid = holder.pid;
    // Only a starting holder calls for waiting first; any reason other than the two named here
    // falls through to the general sentence.
    if (holder.why == "starting")
        return AppResources::tr(
            language, "另一个后台服务（进程 %lld%@）正在启动，请稍候；若一直没有好转，点「重启后台服务」。",
            {pid, version});
    if (holder.why == "unresponsive")
        return AppResources::tr(
            language, "旧的后台服务（进程 %lld%@）没有响应但仍占着锁。点「重启后台服务」会停止它并重新启动。",
            {pid, version});
    return AppResources::tr(language,
                            "另一个后台服务（进程 %lld%@）正在占用锁。点「重启后台服务」会停止它并重新启动。",
                            {pid, version});
}

std::string DaemonExitReason::fullDiskSentence(const std::filesystem::path& folder, ZVLanguage language) {
    return AppResources::tr(language, "后台服务无法启动（磁盘已满：%@ 所在的磁盘没有剩余空间）",
                            {folder.string()});
}

std::optional<std::string> DaemonExitReason::lastLine(std::string_view bytes) {
    std::optional<std::string> last;
    // Decoding is lossy because the bytes may start in the middle of a character when
    // readLastLine() cuts the file. Each non-blank piece replaces the one before, so the last one
    // remains.
    for (const auto& piece :
         platform::text::split(platform::BoundedCommandProcess::decodeUTF8Lossy(std::string(bytes)),
                               platform::text::isLineBreak)) {
        auto trimmed = platform::text::trim(piece, platform::text::isSpaceOrTab);
        if (!trimmed.empty())
            last = std::move(trimmed);
    }
    if (!last)
        return std::nullopt;
    // Cut by characters after trimming, so a long line cannot end in half a character.
    return platform::text::prefixCharacters(*last, lastLineLimit);
}

std::optional<std::string> DaemonExitReason::readLastLine(const std::filesystem::path& file,
                                                          std::uint64_t maxBytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    // A failed size query gives -1 and an empty file 0; both mean there is no line.
    if (!in || end <= 0)
        return std::nullopt;
    auto size = static_cast<std::uint64_t>(end);
    // A file of 10000 bytes with a limit of 4096 is read from offset 5904. The first piece may
    // then be a partial line, which shows only if no other non-blank line follows.
    std::uint64_t start = size > maxBytes ? size - maxBytes : 0;
    in.seekg(static_cast<std::streamoff>(start), std::ios::beg);
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The file may have shrunk since it was measured, so the buffer is cut to what was really
    // read; otherwise zero bytes would trail the last line.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (bytes.empty())
        return std::nullopt;
    return lastLine(bytes);
}

} // namespace zentrova::app
