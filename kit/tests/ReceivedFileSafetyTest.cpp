/*
 * Checks what a user is told before a received file is previewed or saved. The first test compares
 * the kind a name declares with the kind the content shows. The second runs name, MIME type, size
 * and content through both the preview and the save decision and compares the whole result,
 * message included. The last looks at the assessment behind those decisions, reached through an
 * incoming file and directly.
 */
#include "kit/FileSafety/ReceivedFileSafety.hpp"

#include "kit/FileSafety/ReceivedFileSignature.hpp"
#include "kit/Files/IncomingFile.hpp"
#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Bytes;
using zentrova::platform::ByteView;
using V = ReceivedFileKind::Value;
using D = ReceivedFileSafetyDecision;

namespace {

Bytes safetyBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Wanted messages are looked up by key like this, not written as plain text, so the rows also hold
// where the resources answer with a translation.
std::string tr(const char* key) {
    return KitResources::tr(key);
}
std::string trv(const char* key, std::vector<TextArgument> arguments) {
    return KitResources::trv({key, std::move(arguments)});
}

// Shared by the save rows of scripts and executables, whose warning is the same whether or not the
// content is known.
const std::string quarantine = "这是可执行文件或脚本，打开时可能运行代码，请确认来源后再打开。";

} // namespace

// The outcome depends on which side declares and which is detected: binary content is dangerous
// under a text name, but benign under a script or executable name.
TEST(ReceivedFileSignatureTest, FamiliesAndClassification) {
    using K = ReceivedFileSignatureMismatch::Kind;
    struct Row {
        V declared;
        V detected;
        K kind;
    };
    const Row rows[] = {
        {V::text, V::unknown, K::none},      {V::script, V::executable, K::none},
        {V::text, V::html, K::none},         {V::document, V::archive, K::none},
        {V::image, V::document, K::benign},  {V::executable, V::binary, K::benign},
        {V::text, V::binary, K::dangerous},  {V::document, V::executable, K::dangerous},
        {V::image, V::script, K::dangerous}, {V::script, V::binary, K::benign},
        {V::binary, V::binary, K::none},
    };
    for (const auto& row : rows) {
        const auto m = ReceivedFileSignature::classify({row.declared}, {row.detected});
        EXPECT_EQ(m.kind, row.kind) << ReceivedFileKind{row.declared}.rawValue() << "/"
                                    << ReceivedFileKind{row.detected}.rawValue();
    }
}

// A row may leave out the size, the content or both. With the size missing, the length of the
// content stands in for it; with both missing, the file is treated as empty and denied.
TEST(ReceivedFileSafetyTest, EveryDecisionRow) {
    const auto pdf = safetyBytes("%PDF-1.7\n");
    const Bytes macho{0xCF, 0xFA, 0xED, 0xFE, 7, 0, 0, 1};
    const Bytes elf{0x7F, 0x45, 0x4C, 0x46, 2, 1, 1};
    const Bytes opaque{0x00, 0x01, 0x02, 0x03, 0x00, 0x05};
    const Bytes png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
    const auto script = safetyBytes("<html><script>go()</script></html>");
    const auto relative = safetyBytes("<html><img src='img/a.png'></html>");
    // A page whose first 1,048,576 bytes end inside a two-byte character: its text is read for the
    // sniffer (262,144 bytes) but not for the inspection.
    Bytes cutPage = safetyBytes("<html><script>x</script>");
    // Padding to 1,048,575 bytes makes 0xC3 the last of the first 1,048,576 bytes and leaves 0xA9
    // just behind them, 1,048,577 in all. The row for this page expects no script warning, which
    // is how it shows that the inspection did not read the text.
    cutPage.resize(1048575, ' ');
    cutPage.push_back(0xC3);
    cutPage.push_back(0xA9);
    struct Row {
        const char* what;
        std::string name;
        std::optional<std::string> mime;
        std::optional<std::int64_t> size;
        std::optional<Bytes> data;
        D preview;
        D save;
    };
    // The limit is 25 * 1,048,576 = 26,214,400 bytes and is itself still allowed; one byte more is
    // denied for preview and save alike.
    const auto tooBigPreview = D::deny(trv("文件超过 %lld MB，暂不支持在手机上预览。", {25}));
    const auto tooBigSave = D::deny(trv("文件超过 %lld MB，暂不支持在手机上保存。", {25}));
    const auto dangerousPreview = D::deny(tr("文件内容与扩展名不符，可能不是它声称的类型，已阻止预览。"));
    const auto dangerousSave = D::deny(tr("文件内容与扩展名不符，可能不是它声称的类型，已阻止保存。"));
    // Preview has lower limits per type that saving does not share: 5 MiB of text passes the 4 MB
    // limit and 3 MiB of script the 2 MB one, yet both can be saved. Where two save warnings
    // apply, as for "my tool.sh", the one about runnable files wins over the one about the changed
    // name. An ELF file called run.sh is still handled as a script, in line with the
    // script/executable row of the table above.
    const Row rows[] = {
        {"exactly the limit", "a.pdf", {}, 26214400, std::nullopt, D::allow(), D::allow()},
        {"one byte over", "a.pdf", {}, 26214401, std::nullopt, tooBigPreview, tooBigSave},
        {"size 0",
         "a.pdf",
         {},
         0,
         std::nullopt,
         D::deny(tr("文件是空的，无法预览。")),
         D::deny(tr("文件是空的，无法保存。"))},
        {"nothing known",
         "a.pdf",
         {},
         std::nullopt,
         std::nullopt,
         D::deny(tr("文件是空的，无法预览。")),
         D::deny(tr("文件是空的，无法保存。"))},
        {"binary notes", "notes.txt", {}, std::nullopt, opaque, dangerousPreview, dangerousSave},
        {"mach-o report", "report.pdf", {}, std::nullopt, macho, dangerousPreview, dangerousSave},
        {"pdf photo",
         "photo.png",
         {},
         std::nullopt,
         pdf,
         D::allowWithWarning(trv("文件内容与扩展名不符（实际是%@），已按实际类型处理。",
                                 {ReceivedFileKind{V::document}.displayName()})),
         D::allowWithWarning(trv("文件内容与扩展名不符（实际是%@），保存后打开时请注意。",
                                 {ReceivedFileKind{V::document}.displayName()}))},
        {"elf script",
         "run.sh",
         {},
         std::nullopt,
         elf,
         D::allowWithWarning(tr("这是脚本文件，预览只显示文本，不会运行。")),
         D::allowWithWarning(tr(quarantine.c_str()))},
        {"opaque tool",
         "tool.exe",
         {},
         std::nullopt,
         opaque,
         D::deny(tr("无法预览此文件类型，可以保存到文件。")),
         D::allowWithWarning(tr(quarantine.c_str()))},
        {"tool not downloaded",
         "tool.exe",
         {},
         5,
         std::nullopt,
         D::deny(tr("可执行文件不能在手机上预览。可保存到文件，确认来源后再打开。")),
         D::allowWithWarning(tr(quarantine.c_str()))},
        {"archive",
         "a.zip",
         {},
         5,
         std::nullopt,
         D::deny(tr("压缩包不能在手机上展开预览，可以保存后在电脑上确认。")),
         D::allow()},
        {"5 MiB text",
         "big.txt",
         {},
         5 * 1048576,
         std::nullopt,
         D::deny(trv("文件较大，超过该类型 %lld MB 的预览上限，可以保存后在电脑上查看。", {4})),
         D::allow()},
        {"3 MiB script",
         "big.js",
         {},
         3 * 1048576,
         std::nullopt,
         D::deny(trv("文件较大，超过该类型 %lld MB 的预览上限，可以保存后在电脑上查看。", {2})),
         D::allowWithWarning(tr(quarantine.c_str()))},
        {"page with a script",
         "page.html",
         {},
         std::nullopt,
         script,
         D::allowWithWarning(tr("网页包含脚本或外部资源，预览时会禁用脚本且不联网。")),
         D::allowWithWarning(tr("网页包含脚本或外部资源，保存后打开时请注意。"))},
        {"page with relative images", "page.html", {}, std::nullopt, relative, D::allow(), D::allow()},
        {"page unreadable within 1 MiB", "page.html", {}, std::nullopt, cutPage, D::allow(), D::allow()},
        {"unsafe name",
         "my file.txt",
         {},
         3,
         std::nullopt,
         D::allow(),
         D::allowWithWarning(trv("文件名含不安全字符，已改为「%@」保存。", {"my_file.txt"}))},
        {"quarantined and renamed",
         "my tool.sh",
         {},
         3,
         std::nullopt,
         D::allowWithWarning(tr("这是脚本文件，预览只显示文本，不会运行。")),
         D::allowWithWarning(tr(quarantine.c_str()))},
        {"png named data", "data", "image/png", std::nullopt, png, D::allow(), D::allow()},
        {"unknown, empty content",
         "blob",
         {},
         std::nullopt,
         Bytes(),
         D::deny(tr("文件是空的，无法预览。")),
         D::deny(tr("文件是空的，无法保存。"))},
        {"unknown, text content",
         "blob",
         {},
         std::nullopt,
         safetyBytes("just words"),
         D::allow(),
         D::allow()},
    };
    for (const auto& row : rows) {
        // An empty optional means that no content was given, which differs from content of length
        // zero. The view only borrows the row's bytes, and the row outlives both calls.
        std::optional<ByteView> view;
        if (row.data)
            view = ByteView(*row.data);
        EXPECT_EQ(ReceivedFileSafety::previewDecision(row.name, row.mime, row.size, view), row.preview)
            << row.what;
        EXPECT_EQ(ReceivedFileSafety::saveDecision(row.name, row.mime, row.size, view), row.save) << row.what;
    }
}

// Goes through IncomingFile first, to see that its stored name, MIME type and size reach the same
// decisions, and then calls assess() directly for a case without them.
TEST(ReceivedFileSafetyTest, AssessmentsOfIncomingFiles) {
    const IncomingFile file{"f", "page.html", 40, "text/html", {"r"}, std::nullopt};
    const auto page = safetyBytes("<html><iframe src='https://x'></iframe></html>");
    const auto assessment = file.safetyAssessment(ByteView(page));
    EXPECT_EQ(assessment.declaredKind.value, V::html);
    EXPECT_EQ(assessment.detectedKind.value, V::html);
    ASSERT_TRUE(assessment.html);
    // One iframe with an https source sets both flags.
    EXPECT_TRUE(assessment.html->hasIframe && assessment.html->hasRemoteReferences);
    // The size recorded with the file wins over the content, which is 46 bytes long here.
    EXPECT_EQ(assessment.size, 40);
    EXPECT_FALSE(assessment.nameWasChanged);
    EXPECT_EQ(file.previewSafetyDecision(ByteView(page)),
              D::allowWithWarning(tr("网页包含脚本或外部资源，预览时会禁用脚本且不联网。")));
    // Without content there is no page to inspect, so the warning about scripts and outside
    // resources does not appear.
    EXPECT_EQ(file.saveSafetyDecision(std::nullopt), D::allow());

    // A UTF-16 page with a byte-order mark is read for the inspection.
    Bytes utf16{0xFF, 0xFE};
    // Writes the low byte first and then a zero, the little-endian order that the mark FF FE
    // announces.
    for (char c : std::string("<script>")) {
        utf16.push_back(static_cast<std::uint8_t>(c));
        utf16.push_back(0);
    }
    const auto wide = ReceivedFileSafety::assess("p.svg", std::nullopt, std::nullopt, ByteView(utf16));
    ASSERT_TRUE(wide.html);
    EXPECT_TRUE(wide.html->hasScripts);
    // No size was passed, so it comes from the content: 2 bytes of mark plus 8 characters of 2
    // bytes each.
    EXPECT_EQ(wide.size, 18);
}
