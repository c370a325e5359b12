/*
 * Turns what is known about a received file into a verdict: allow, allow with a warning, or deny.
 * assess gathers the facts from the sibling rule classes without judging them, and decide reads
 * just that assessment and the wanted action. previewDecision and saveDecision chain the two.
 * Nothing is kept between calls, so an assessment stays a snapshot of the name, size and content
 * passed in.
 */
#include "kit/FileSafety/ReceivedFileSafety.hpp"

#include "kit/FileSafety/ReceivedFileHTMLSandbox.hpp"
#include "kit/FileSafety/ReceivedFileQuarantine.hpp"
#include "kit/FileSafety/ReceivedFileSaveName.hpp"
#include "kit/FileSafety/ReceivedFileSignature.hpp"
#include "kit/FileSafety/ReceivedFileSizePolicy.hpp"
#include "kit/FileSafety/ReceivedFileSniffer.hpp"
#include "kit/FileSafety/ReceivedFileTypeRules.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace text = platform::text;
using V = ReceivedFileKind::Value;
using Decision = ReceivedFileSafetyDecision;

namespace {

constexpr std::size_t pageBytes = 1048576;

std::string tr(std::string_view key) {
    return KitResources::tr(key);
}

std::string trv(std::string key, std::vector<TextArgument> arguments) {
    return KitResources::trv({std::move(key), std::move(arguments)});
}

} // namespace

std::optional<std::string> ReceivedFileSafety::decodeUTF16(platform::ByteView data) {
    // The limit is even, so cutting there and dropping the two mark bytes never splits a 16-bit
    // unit.
    const auto head = data.first(std::min(data.size(), pageBytes));
    if (head.size() < 2)
        return std::nullopt;
    const bool little = head[0] == 0xFF && head[1] == 0xFE;
    const bool big = head[0] == 0xFE && head[1] == 0xFF;
    if (!little && !big)
        return std::nullopt;
    return text::decodeUTF16(head.subspan(2), big);
}

ReceivedFileAssessment ReceivedFileSafety::assess(std::string_view name,
                                                  const std::optional<std::string>& declaredMimeType,
                                                  std::optional<std::int64_t> size,
                                                  const std::optional<platform::ByteView>& data) {
    ReceivedFileAssessment a;
    a.name = std::string(name);
    // A given size wins over the content's length, even if they differ. With neither, the size is
    // 0 and decide denies the file as empty.
    a.size = size ? *size : (data ? static_cast<std::int64_t>(data->size()) : 0);
    a.declaredKind = ReceivedFileTypeRules::kind(ReceivedFileTypeRules::fileExtension(name));
    // The extension has priority; the MIME type counts only when the extension tells nothing.
    // "photo.png" sent as text/html is declared an image.
    if (a.declaredKind.value == V::unknown)
        a.declaredKind =
            ReceivedFileTypeRules::kindForMimeType(declaredMimeType).value_or(ReceivedFileKind{V::unknown});
    // Without content the detected kind is unknown, which classify treats as no mismatch.
    a.detectedKind = data ? ReceivedFileSniffer::detect(*data) : ReceivedFileKind{V::unknown};
    a.mismatch = ReceivedFileSignature::classify(a.declaredKind, a.detectedKind);
    a.safeName = ReceivedFileSaveName::sanitize(name);
    // sanitize returns NFC text, so the original is normalized too; otherwise a name with
    // decomposed accents would count as changed.
    a.nameWasChanged = a.safeName != text::nfc(name);
    a.quarantined = ReceivedFileQuarantine::applies(a.declaredKind, a.detectedKind);
    const auto isPage = [](ReceivedFileKind k) { return k.value == V::html || k.value == V::svg; };
    // One side is enough: a ".txt" file whose content shows an HTML tag is inspected as a page as
    // well.
    if (data && (isPage(a.declaredKind) || isPage(a.detectedKind))) {
        const auto head = data->first(std::min(data->size(), pageBytes));
        const auto utf8 = platform::textOf(head);
        // UTF-16 with a byte-order mark always fails this test, since FE and FF never occur in
        // UTF-8, and so reaches the second branch. If neither decoding works, html stays empty and
        // no page warning follows.
        if (text::isValidUTF8(utf8))
            a.html = ReceivedFileHTMLSandbox::inspect(utf8);
        else if (auto utf16 = decodeUTF16(*data))
            a.html = ReceivedFileHTMLSandbox::inspect(*utf16);
    }
    return a;
}

// The first matching check returns, so their order decides which reason the user sees. The denials
// for size and dangerous content hold for both actions; after them saving can at most warn, while
// a preview can still be denied by kind or by cap.
ReceivedFileSafetyDecision ReceivedFileSafety::decide(ReceivedFileSafetyAction action,
                                                      const ReceivedFileAssessment& a) {
    const bool preview = action == ReceivedFileSafetyAction::preview;
    // Negative sizes end here as well.
    if (a.size <= 0)
        return Decision::deny(tr(preview ? "文件是空的，无法预览。" : "文件是空的，无法保存。"));
    // A file of exactly 26,214,400 bytes passes; the message shows 26,214,400 / 1,048,576 = 25 MB.
    if (a.size > ReceivedFileSizePolicy::transferMaxBytes)
        return Decision::deny(trv(preview ? "文件超过 %lld MB，暂不支持在手机上预览。"
                                          : "文件超过 %lld MB，暂不支持在手机上保存。",
                                  {ReceivedFileSizePolicy::transferMaxBytes / 1048576}));
    if (a.mismatch.isDangerous())
        return Decision::deny(tr(preview ? "文件内容与扩展名不符，可能不是它声称的类型，已阻止预览。"
                                         : "文件内容与扩展名不符，可能不是它声称的类型，已阻止保存。"));
    const auto kind = a.effectiveKind();
    const bool pageWarning = a.html && a.html->requiresSandboxWarning();
    // One warning is returned even if several apply: a script with a changed name gets the warning
    // about running code, not the one about its name.
    if (!preview) {
        if (a.quarantined)
            return Decision::allowWithWarning(ReceivedFileQuarantine::warning());
        if (a.nameWasChanged)
            return Decision::allowWithWarning(trv("文件名含不安全字符，已改为「%@」保存。", {a.safeName}));
        if (a.mismatch.isMismatch())
            return Decision::allowWithWarning(
                trv("文件内容与扩展名不符（实际是%@），保存后打开时请注意。", {kind.displayName()}));
        if (pageWarning)
            return Decision::allowWithWarning(tr("网页包含脚本或外部资源，保存后打开时请注意。"));
        return Decision::allow();
    }
    if (kind.value == V::archive)
        return Decision::deny(tr("压缩包不能在手机上展开预览，可以保存后在电脑上确认。"));
    if (kind.value == V::executable)
        return Decision::deny(tr("可执行文件不能在手机上预览。可保存到文件，确认来源后再打开。"));
    if (kind.value == V::binary || kind.value == V::unknown)
        return Decision::deny(tr("无法预览此文件类型，可以保存到文件。"));
    // The kinds with a cap of 0 were denied above with their own reasons; checked here first, they
    // would be reported as over a 0 MB limit. A 5,000,000-byte text exceeds 4,194,304 and is told
    // 4 MB.
    const auto cap = ReceivedFileSizePolicy::previewCap(kind);
    if (a.size > cap)
        return Decision::deny(
            trv("文件较大，超过该类型 %lld MB 的预览上限，可以保存后在电脑上查看。", {cap / 1048576}));
    if (a.quarantined)
        return Decision::allowWithWarning(tr("这是脚本文件，预览只显示文本，不会运行。"));
    if (a.mismatch.isMismatch())
        return Decision::allowWithWarning(
            trv("文件内容与扩展名不符（实际是%@），已按实际类型处理。", {kind.displayName()}));
    if (pageWarning)
        return Decision::allowWithWarning(tr("网页包含脚本或外部资源，预览时会禁用脚本且不联网。"));
    return Decision::allow();
}

// Both wrappers assess afresh. A caller that needs both verdicts can call assess once and pass the
// result to decide twice, which avoids sniffing the content again.
ReceivedFileSafetyDecision
ReceivedFileSafety::previewDecision(std::string_view name, const std::optional<std::string>& declaredMimeType,
                                    std::optional<std::int64_t> size,
                                    const std::optional<platform::ByteView>& data) {
    return decide(ReceivedFileSafetyAction::preview, assess(name, declaredMimeType, size, data));
}

ReceivedFileSafetyDecision
ReceivedFileSafety::saveDecision(std::string_view name, const std::optional<std::string>& declaredMimeType,
                                 std::optional<std::int64_t> size,
                                 const std::optional<platform::ByteView>& data) {
    return decide(ReceivedFileSafetyAction::save, assess(name, declaredMimeType, size, data));
}

} // namespace zentrova::kit
