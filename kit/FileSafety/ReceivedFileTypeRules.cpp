/*
 * Derives the declared kind from a file's name or MIME type. fileExtension isolates the lower-case
 * extension, and kind looks it up in the extension sets in a fixed order; kindForMimeType works
 * apart from them, with an exact table followed by type prefixes. Each set is built on first use
 * and then shared by reference. Entries must be lower case and without a dot, or the lookups will
 * not find them.
 */
#include "kit/FileSafety/ReceivedFileTypeRules.hpp"

#include "platform/text/Text.hpp"

#include <array>
#include <utility>
#include <vector>

namespace zentrova::kit {

namespace text = platform::text;
using V = ReceivedFileKind::Value;
using Extensions = ReceivedFileTypeRules::Extensions;

// A function-local static is initialized once, even with several threads, so the returned
// reference stays valid for later calls.
const Extensions& ReceivedFileTypeRules::imageExtensions() {
    static const Extensions set{"png", "jpg",  "jpeg", "gif",  "webp", "bmp",
                                "tif", "tiff", "heic", "heif", "avif", "ico"};
    return set;
}
// Several of these formats are ZIP containers and are detected as archive; the family of document
// and archive keeps that from counting as a mismatch.
const Extensions& ReceivedFileTypeRules::documentExtensions() {
    static const Extensions set{"pdf",     "doc", "docx", "xls",  "xlsx", "ppt", "pptx", "pages",
                                "numbers", "key", "rtf",  "rtfd", "odt",  "ods", "odp"};
    return set;
}
const Extensions& ReceivedFileTypeRules::mediaExtensions() {
    static const Extensions set{"mp3", "m4a", "wav", "aac", "flac", "ogg", "oga", "mp4",
                                "m4v", "mov", "avi", "mkv", "webm", "wmv", "wma"};
    return set;
}
// Only the part after the last dot is looked up, so "a.tar.gz" is found through "gz".
const Extensions& ReceivedFileTypeRules::archiveExtensions() {
    static const Extensions set{"zip", "gz", "tgz", "tar", "bz2", "xz", "7z", "rar"};
    return set;
}
// svg is missing here on purpose of the kinds: it has its own, which kind() tests separately.
const Extensions& ReceivedFileTypeRules::htmlExtensions() {
    static const Extensions set{"html", "htm", "xhtml"};
    return set;
}
// An entry here makes the declared kind runnable, so saving such a file brings the quarantine
// warning.
const Extensions& ReceivedFileTypeRules::scriptExtensions() {
    static const Extensions set{"sh",  "zsh", "bash", "fish", "command", "py",         "rb", "pl",
                                "php", "lua", "js",   "jsx",  "mjs",     "cjs",        "ts", "tsx",
                                "ps1", "bat", "cmd",  "vbs",  "scpt",    "applescript"};
    return set;
}
// Packages such as jar belong here and not with the archives, so they are quarantined. The ZIP
// content of a jar is then a benign mismatch, because the declaration is already runnable.
const Extensions& ReceivedFileTypeRules::executableExtensions() {
    static const Extensions set{"exe", "dll", "dylib", "so",  "bin",  "app", "dmg", "pkg", "xip",
                                "o",   "a",   "class", "jar", "wasm", "apk", "ipa", "deb", "rpm"};
    return set;
}
// rb, php, pl and lua are also script extensions; kind() asks that set first, so they count as
// scripts. Names such as gitignore are found because fileExtension returns the rest of a dot name.
const Extensions& ReceivedFileTypeRules::textExtensions() {
    static const Extensions set{"txt",
                                "text",
                                "md",
                                "markdown",
                                "mdx",
                                "log",
                                "rst",
                                "adoc",
                                "csv",
                                "tsv",
                                "json",
                                "jsonc",
                                "xml",
                                "yaml",
                                "yml",
                                "toml",
                                "ini",
                                "conf",
                                "env",
                                "diff",
                                "patch",
                                "swift",
                                "c",
                                "h",
                                "m",
                                "mm",
                                "cc",
                                "cpp",
                                "hpp",
                                "cs",
                                "java",
                                "kt",
                                "kts",
                                "scala",
                                "go",
                                "rs",
                                "dart",
                                "r",
                                "jl",
                                "rb",
                                "php",
                                "pl",
                                "lua",
                                "sql",
                                "proto",
                                "gradle",
                                "cmake",
                                "makefile",
                                "dockerfile",
                                "tex",
                                "gitignore",
                                "gitattributes",
                                "editorconfig",
                                "lock"};
    return set;
}

// Takes the last path component with either separator, so "dir\a.TXT" gives "txt". A dot at the
// start is handled apart: ".gitignore" gives "gitignore", whereas ReceivedFileSaveName treats such
// a name as a stem without extension. "a." and "README" give an empty string.
std::string ReceivedFileTypeRules::fileExtension(std::string_view name) {
    std::string path(name);
    for (auto& c : path)
        if (c == '\\')
            c = '/';
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    const std::string component = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = component.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        auto ext = text::lowercased(component.substr(dot + 1));
        // An empty result means the name ends in a dot; control then passes to the check for dot
        // names.
        if (!ext.empty())
            return ext;
    }
    if (component.starts_with('.') && component.size() > 1)
        return text::lowercased(component.substr(1));
    return {};
}

// Lower-cases its argument again, so callers may pass any case. An unknown result is what makes
// assess turn to the MIME type.
ReceivedFileKind ReceivedFileTypeRules::kind(std::string_view extension) {
    const auto ext = text::lowercased(extension);
    const std::array<std::pair<const Extensions*, V>, 5> before{{{&imageExtensions(), V::image},
                                                                 {&documentExtensions(), V::document},
                                                                 {&mediaExtensions(), V::media},
                                                                 {&archiveExtensions(), V::archive},
                                                                 {&htmlExtensions(), V::html}}};
    // The order matters only for an extension listed in several sets: the first set that holds it
    // wins.
    for (const auto& [set, value] : before)
        if (set->contains(ext))
            return {value};
    if (ext == "svg")
        return {V::svg};
    if (scriptExtensions().contains(ext))
        return {V::script};
    if (executableExtensions().contains(ext))
        return {V::executable};
    if (textExtensions().contains(ext))
        return {V::text};
    return {V::unknown};
}

ReceivedFileKind ReceivedFileTypeRules::kindForName(std::string_view name) {
    return kind(fileExtension(name));
}

// Returns nullopt, not unknown, when the type is absent, generic or unlisted; assess then fills in
// unknown.
std::optional<ReceivedFileKind>
ReceivedFileTypeRules::kindForMimeType(const std::optional<std::string>& mimeType) {
    if (!mimeType)
        return std::nullopt;
    std::string_view rest = *mimeType;
    std::string first;
    // The first non-empty piece before a ";".
    while (!rest.empty()) {
        // Without a semicolon, substr takes the whole rest. For ";text/html; charset=utf-8" the
        // first piece is empty and skipped, and the second is "text/html".
        const auto semi = rest.find(';');
        const auto piece = rest.substr(0, semi);
        if (!piece.empty()) {
            first = std::string(piece);
            break;
        }
        if (semi == std::string_view::npos)
            break;
        // Drops at least the semicolon, so the loop always ends.
        rest.remove_prefix(semi + 1);
    }
    const auto type = text::lowercased(text::trim(first, text::isSpaceOrTab));
    // The generic binary type says nothing about the content, so it counts like a missing one.
    if (type.empty() || type == "application/octet-stream")
        return std::nullopt;
    struct Exact {
        std::vector<std::string_view> types;
        V value;
    };
    // Has to be searched before the prefixes below; otherwise image/svg+xml would become image,
    // and text/html and text/javascript would become text.
    static const Exact exact[] = {
        {{"text/html", "application/xhtml+xml"}, V::html},
        {{"image/svg+xml"}, V::svg},
        {{"text/plain", "text/markdown", "text/csv", "text/xml", "application/json", "application/xml",
          "application/x-yaml", "text/yaml"},
         V::text},
        {{"application/pdf"}, V::document},
        {{"application/zip", "application/gzip", "application/x-tar", "application/x-7z-compressed",
          "application/vnd.rar"},
         V::archive},
        {{"application/javascript", "text/javascript", "application/x-sh", "text/x-python",
          "text/x-shellscript"},
         V::script},
        {{"application/x-msdownload", "application/x-mach-binary", "application/x-elf",
          "application/vnd.android.package-archive", "application/java-archive"},
         V::executable},
    };
    for (const auto& row : exact)
        for (auto t : row.types)
            if (t == type)
                return ReceivedFileKind{row.value};
    if (type.starts_with("image/"))
        return ReceivedFileKind{V::image};
    if (type.starts_with("audio/") || type.starts_with("video/"))
        return ReceivedFileKind{V::media};
    // Catches the text types the table does not list, such as text/css.
    if (type.starts_with("text/"))
        return ReceivedFileKind{V::text};
    return std::nullopt;
}

} // namespace zentrova::kit
