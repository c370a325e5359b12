/*
 * Checks the steps that lead from a received file to its kind and to a name it can be stored
 * under. Kinds are derived from the name, from the MIME type and from the content itself, each by
 * its own table. Pages are then inspected for scripts and references, and references are resolved
 * against the set of received files. The last test covers turning a name into one fit for saving.
 * The functions are called directly with literal input, so a failure points at one rule.
 */
#include "kit/FileSafety/ReceivedFileHTMLSandbox.hpp"
#include "kit/FileSafety/ReceivedFileSaveName.hpp"
#include "kit/FileSafety/ReceivedFileSniffer.hpp"
#include "kit/FileSafety/ReceivedFileTypeRules.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Bytes;
using V = ReceivedFileKind::Value;

namespace {

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
// Takes ints so that a list can mix characters with values above 0x7F, which would not fit a
// signed char; each is cut to one byte.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}
// Encodes code units in either byte order: 'h' (0x0068) becomes 68 00, or 00 68 when bigEndian is
// set. The mark goes through the same put(), so it comes out as FF FE or FE FF to match.
Bytes utf16(std::u16string_view text, bool bigEndian, bool mark) {
    Bytes out;
    auto put = [&](char16_t u) {
        if (bigEndian) {
            out.push_back(static_cast<std::uint8_t>(u >> 8));
            out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        } else {
            out.push_back(static_cast<std::uint8_t>(u & 0xFF));
            out.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    };
    if (mark)
        put(0xFEFF);
    for (auto u : text)
        put(u);
    return out;
}

} // namespace

// Raw names must survive a round trip through fromRawValue(). The match is case-sensitive, so
// "Text" gives nothing.
TEST(ReceivedFileTypeTest, KindsTravelByTheirCaseNames) {
    EXPECT_EQ(ReceivedFileKind::allCases.size(), 11u);
    for (auto value : ReceivedFileKind::allCases)
        EXPECT_EQ(ReceivedFileKind::fromRawValue(ReceivedFileKind{value}.rawValue()),
                  ReceivedFileKind{value});
    EXPECT_EQ(ReceivedFileKind::fromRawValue("Text"), std::nullopt);
    EXPECT_TRUE(ReceivedFileKind{V::script}.isRunnable() && ReceivedFileKind{V::script}.isTextual());
    EXPECT_TRUE(ReceivedFileKind{V::executable}.isRunnable() && !ReceivedFileKind{V::executable}.isTextual());
    // The sizes pin the extension lists, so an extension added or removed has to be changed here
    // as well. The order of this array must stay that of the expected numbers below.
    const std::size_t sizes[] = {ReceivedFileTypeRules::imageExtensions().size(),
                                 ReceivedFileTypeRules::documentExtensions().size(),
                                 ReceivedFileTypeRules::mediaExtensions().size(),
                                 ReceivedFileTypeRules::archiveExtensions().size(),
                                 ReceivedFileTypeRules::htmlExtensions().size(),
                                 ReceivedFileTypeRules::scriptExtensions().size(),
                                 ReceivedFileTypeRules::executableExtensions().size(),
                                 ReceivedFileTypeRules::textExtensions().size()};
    EXPECT_EQ(std::vector<std::size_t>(std::begin(sizes), std::end(sizes)),
              (std::vector<std::size_t>{12, 15, 15, 8, 3, 22, 18, 54}));
}

TEST(ReceivedFileTypeTest, DeclaredKindsFromNamesAndMimeTypes) {
    struct Name {
        const char* name;
        const char* extension;
        V kind;
    };
    // The extension is what follows the last dot of the last path component, in lower case.
    // "archive.tar.gz" therefore counts as gz, and "dir/" has none because nothing follows the
    // slash. A backslash separates components too, and a leading dot is enough to start an
    // extension, as in ".gitignore".
    const Name names[] = {
        {"photo.JPG", "jpg", V::image},
        {"archive.tar.gz", "gz", V::archive},
        {"run.PY", "py", V::script},
        {"notes.rb", "rb", V::script},
        {"dir\\evil.exe", "exe", V::executable},
        {"a/b/c.sh", "sh", V::script},
        {".gitignore", "gitignore", V::text},
        {".", "", V::unknown},
        {"", "", V::unknown},
        {"Makefile", "", V::unknown},
        {"pic.svg", "svg", V::svg},
        {"dir/", "", V::unknown},
        {"page.XHTML", "xhtml", V::html},
    };
    for (const auto& n : names) {
        EXPECT_EQ(ReceivedFileTypeRules::fileExtension(n.name), n.extension) << n.name;
        EXPECT_EQ(ReceivedFileTypeRules::kindForName(n.name).value, n.kind) << n.name;
    }
    struct Mime {
        std::optional<std::string> type;
        std::optional<V> kind;
    };
    // Case, outer blanks and parameters after ";" do not matter. A type that says nothing useful,
    // such as application/octet-stream, gives no kind at all rather than the unknown kind.
    const Mime mimes[] = {
        {"Text/HTML; charset=utf-8", V::html},
        {" image/png ", V::image},
        {"application/octet-stream", std::nullopt},
        {"application/x-unknown", std::nullopt},
        {"; charset=utf-8", std::nullopt},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"image/svg+xml", V::svg},
        {"application/x-elf", V::executable},
        {"video/mp4", V::media},
        {"text/x-c", V::text},
        {"application/json", V::text},
    };
    for (const auto& m : mimes) {
        auto kind = ReceivedFileTypeRules::kindForMimeType(m.type);
        // Unwrapped to the plain enum value, so that a missing kind and a wrong kind are both
        // compared as optionals.
        EXPECT_EQ(kind ? std::optional<V>(kind->value) : std::nullopt, m.kind) << m.type.value_or("(none)");
    }
}

TEST(ReceivedFileTypeTest, TheSnifferReadsSignaturesThenText) {
    Bytes tar(300, 'a');
    // The tar marker lies at offset 257 and is 5 bytes long, so at least 262 bytes are needed to
    // find it. The array of 261 is one short and falls back to text.
    std::copy_n("ustar", 5, tar.begin() + 257);
    Bytes shortTar(261, 'a');
    struct Row {
        const char* what;
        Bytes content;
        V kind;
    };
    // A signature wins over readable text, which is why "MZ is a text" is executable, while five
    // bytes of a six-byte GIF signature are only text. Literals holding zero bytes are given with
    // their length, since they would otherwise end at the first zero. "\x18" stands apart from
    // "ftyp" because the f would be read as another hex digit of the escape.
    const Row rows[] = {
        {"empty", {}, V::unknown},
        {"png", bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0}), V::image},
        {"three jpeg bytes", bytes({0xFF, 0xD8, 0xFF}), V::image},
        {"GIF89 cut short is text", bytes("GIF89"), V::text},
        {"GIF87a", bytes("GIF87a...."), V::image},
        {"tiff", bytes({0x4D, 0x4D, 0x00, 0x2A, 1}), V::image},
        {"webp", bytes("RIFF\x01\x02\x03\x04WEBPVP8 "), V::image},
        {"wave", bytes("RIFF\x01\x02\x03\x04WAVEfmt "), V::media},
        {"heic brand",
         bytes(std::string_view("\0\0\0\x18"
                                "ftypheic",
                                12)),
         V::image},
        {"isom brand",
         bytes(std::string_view("\0\0\0\x18"
                                "ftypisom",
                                12)),
         V::media},
        {"ftyp without brand",
         bytes(std::string_view("\0\0\0\x18"
                                "ftyp",
                                8)),
         V::media},
        {"pdf", bytes("%PDF-1.7\n"), V::document},
        {"zip", bytes({0x50, 0x4B, 0x03, 0x04, 0}), V::archive},
        {"gzip", bytes({0x1F, 0x8B, 8}), V::archive},
        {"tar at 257", tar, V::archive},
        {"too short for tar", shortTar, V::text},
        {"mach-o", bytes({0xCF, 0xFA, 0xED, 0xFE, 7}), V::executable},
        {"elf", bytes({0x7F, 0x45, 0x4C, 0x46, 2}), V::executable},
        {"text starting MZ", bytes("MZ is a text"), V::executable},
        {"text starting ID3", bytes("ID3 tags"), V::media},
        {"sqlite", bytes(std::string_view("SQLite format 3\0", 16)), V::binary},
        {"shebang after blank lines", bytes("\n\n#!/bin/sh\necho"), V::script},
        {"svg", bytes("<?xml version=\"1.0\"?><svg xmlns=\"x\"></svg>"), V::svg},
        {"html", bytes("<!DOCTYPE HTML><p>hi"), V::html},
        {"prose", bytes("Plain words, nothing more."), V::text},
        {"utf-16 with mark", utf16(u"hello", false, true), V::text},
        {"utf-16 big-endian with mark", utf16(u"<html>", true, true), V::html},
        {"utf-16 without mark", utf16(u"hello", false, false), V::binary},
        {"invalid utf-8 inside", bytes({'a', 0xC3, 0x28, 'b', 'c', 'd', 'e'}), V::binary},
        {"a cut character at the end is forgiven", bytes({'a', 'b', 0xE2, 0x82}), V::text},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ReceivedFileSniffer::detect(row.content).value, row.kind) << row.what;
}

TEST(ReceivedFileTypeTest, TheTextHeuristicCountsControlsAndForgivesACutCharacter) {
    // In 1,000 bytes, 10 control characters still pass as text and 11 do not, which puts the limit
    // at one in a hundred.
    for (auto [controls, text] : {std::pair{10, true}, std::pair{11, false}}) {
        Bytes content(1000, 'a');
        for (int i = 0; i < controls; ++i)
            content[static_cast<std::size_t>(i) * 50] = 0x01;
        EXPECT_EQ(ReceivedFileSniffer::looksLikeText(content), text) << controls;
    }
    // 300 KiB of "é" shifted by one byte: byte 262,144 falls inside a two-byte character.
    Bytes wide(1, 'a');
    // After the single 'a', 0xC3 falls on odd offsets. Offset 262,143, the last of the first
    // 262,144 bytes, thus holds 0xC3, and its 0xA9 lies outside the part that is read.
    while (wide.size() < 300 * 1024) {
        wide.push_back(0xC3);
        wide.push_back(0xA9);
    }
    EXPECT_TRUE(ReceivedFileSniffer::decodesAsUTF8(wide));
    EXPECT_EQ(ReceivedFileSniffer::detect(wide).value, V::text);
    // Empty content is not text, in line with the "empty" row above, which is unknown.
    EXPECT_FALSE(ReceivedFileSniffer::looksLikeText({}));
}

TEST(ReceivedFileHTMLTest, PageInspection) {
    struct Row {
        const char* page;
        ReceivedFileHTMLInspection expected;
    };
    // Puts names to the six positional flags, whose order must follow the fields of the
    // inspection.
    auto flags = [](bool scripts, bool remote, bool relative, bool refresh, bool iframe, bool form) {
        return ReceivedFileHTMLInspection{scripts, remote, relative, refresh, iframe, form};
    };
    // Fragments and data: references load nothing from elsewhere and set no flag, and the target
    // of a form sets only the form flag. Event attributes and javascript: links count as scripts
    // just as script tags do. Upper case and unquoted attribute values are recognised too.
    const Row rows[] = {
        {"<img src='img/a.png'>", flags(false, false, true, false, false, false)},
        {"<img src=//host/x.png>", flags(false, true, false, false, false, false)},
        {"<a href='#top'>x</a>", flags(false, false, false, false, false, false)},
        {"<img src='data:image/png;base64,AAAA'>", flags(false, false, false, false, false, false)},
        {"<div onclick='go()'>", flags(true, false, false, false, false, false)},
        {"<a href='javascript:void(0)'>", flags(true, false, false, false, false, false)},
        {"<form action='/post'>", flags(false, false, false, false, false, true)},
        {"<meta http-equiv='refresh' content='0'>", flags(false, false, false, true, false, false)},
        {"<META HTTP-EQUIV=Refresh content=0>", flags(false, false, false, true, false, false)},
        {"<svg><script>alert(1)</script></svg>", flags(true, false, false, false, false, false)},
        {"<style>@import url('https://x/y.css')</style>", flags(false, true, false, false, false, false)},
        {"<iframe src=\"https://x\"></iframe>", flags(false, true, false, false, true, false)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ReceivedFileHTMLSandbox::inspect(row.page), row.expected) << row.page;
    EXPECT_TRUE(ReceivedFileHTMLSandbox::inspect("<img src='img/a.png'>").isClean());
    // Compared as a whole, so a change to one of the four settings shows up here.
    EXPECT_EQ(ReceivedFileHTMLSandbox::policy(), (ReceivedFileHTMLSandboxPolicy{false, false, true, false}));
}

// A reference resolves relative to the directory of its page, and the result must be one of the
// received paths; otherwise there is none.
TEST(ReceivedFileHTMLTest, AssetsResolveOnlyInsideTheReceivedSet) {
    const std::set<std::string, std::less<>> assets{"site/img/a b.png", "site/img/a.png", "a.png"};
    struct Row {
        const char* reference;
        const char* page;
        std::optional<std::string> expected;
    };
    // The first row shows the steps: "?v=2#top" is dropped, %20 becomes a blank, and the rest is
    // joined to "site", giving "site/img/a b.png". Climbing above the root yields nothing, nor do
    // broken escapes or an encoded zero byte. A backslash separates directories in the page path
    // but is refused in a reference, even though "site/img/a.png" exists.
    const Row rows[] = {
        {"img/a%20b.png?v=2#top", "site/index.html", "site/img/a b.png"},
        {"../img/a.png", "site/pages/p.html", "site/img/a.png"},
        {"./a.png", "p.html", "a.png"},
        {" a.png\n", "p.html", "a.png"},
        {"a.png", "site\\pages\\", std::nullopt}, // the page "site/pages" lies in "site"
        {"../../x.png", "index.html", std::nullopt},
        {"/abs.png", "index.html", std::nullopt},
        {"https://x/a.png", "index.html", std::nullopt},
        {"//x/a.png", "index.html", std::nullopt},
        {"#top", "index.html", std::nullopt},
        {"img\\a.png", "site/index.html", std::nullopt},
        {"%zz", "index.html", std::nullopt},
        {"%00a.png", "index.html", std::nullopt},
        {"", "index.html", std::nullopt},
        {"missing.png", "index.html", std::nullopt},
        {"../a.png", "site/x/../index.html", "a.png"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ReceivedFileHTMLSandbox::resolveAsset(row.reference, row.page, assets), row.expected)
            << row.reference;
    }
    // The first ".." removes "a" and the second finds nothing left to remove, which sets the flag;
    // the "." and the empty part between the slashes are skipped.
    EXPECT_EQ(ReceivedFileHTMLSandbox::pathComponents("a/./../../b//c"),
              (ReceivedFileHTMLSandbox::Components{{"b", "c"}, true}));
}

TEST(ReceivedFileSaveNameTest, SanitizeKeepsLettersAndDropsPathsAndMarks) {
    struct Row {
        std::string name;
        std::string safe;
    };
    // In "my file (1).txt" the blanks and brackets become "_", and the one left at the end of the
    // stem is trimmed, giving "my_file__1.txt". Control and direction marks are removed without a
    // replacement. Extensions are lowered and cut to 10 characters, and one with no usable letters
    // is dropped along with its dot. Reserved names get a leading "_", and a name with nothing
    // left becomes "file".
    const Row rows[] = {
        {"", "file"},
        {"....", "file"},
        {"../../etc/passwd", "passwd"},
        {"dir\\evil.EXE", "evil.exe"},
        {"my file (1).txt", "my_file__1.txt"},
        {"r\u00e9sum\u00e9.PDF", "r\u00e9sum\u00e9.pdf"},
        {"re\u0301sume\u0301.pdf", "r\u00e9sum\u00e9.pdf"},
        {"x.ABCDEFGHIJKL", "x.abcdefghij"},
        {"CON.txt", "_CON.txt"},
        {"desktop.ini", "_desktop.ini"},
        {".DS_Store", "_DS_Store"},
        {".tar.gz", "tar.gz"},
        {"名字.文档", "名字"},
        {"evil\u202Egpj.exe", "evilgpj.exe"},
        {"tab\there.txt", "tabhere.txt"},
        {std::string("nul\0byte.txt", 12), "nulbyte.txt"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ReceivedFileSaveName::sanitize(row.name), row.safe) << row.name;

    // A long name is cut to 120 characters with its extension kept, so 4 for ".txt" leave 116 for
    // the stem. In the next case, 113 letters and three blanks turned into "_" fill exactly those
    // 116; the "bbbbb" is cut off, and the trailing run is trimmed back to 113.
    const auto cut = ReceivedFileSaveName::sanitize(std::string(200, 'a') + ".txt");
    EXPECT_EQ(cut, std::string(116, 'a') + ".txt");
    // A cut right after a run of "_" loses that run.
    EXPECT_EQ(ReceivedFileSaveName::sanitize(std::string(113, 'a') + "   bbbbb.txt"),
              std::string(113, 'a') + ".txt");
    EXPECT_EQ(ReceivedFileSaveName::reservedNames().size(), 31u);

    // A name passes when sanitizing would leave it as it is, and accents written as separate marks
    // do not count as a change. "Report.PDF" fails because its extension would be lowered.
    EXPECT_TRUE(ReceivedFileSaveName::isSafe("report.pdf"));
    EXPECT_TRUE(ReceivedFileSaveName::isSafe("re\u0301sume\u0301.pdf"));
    EXPECT_FALSE(ReceivedFileSaveName::isSafe("Report.PDF"));
    // Either kind of slash counts, as does a name that is just "." or "..". Two dots inside a name
    // lead nowhere, so "a..b" is fine.
    for (auto [name, traversal] : {std::pair{"a/b", true}, std::pair{"..", true}, std::pair{".", true},
                                   std::pair{"a\\b", true}, std::pair{"a..b", false}})
        EXPECT_EQ(ReceivedFileSaveName::containsPathTraversal(name), traversal) << name;
}
