#include "kit/Files/TerminalAttachmentRules.hpp"

#include "platform/text/CharacterCategory.hpp"
#include "platform/text/SearchFolding.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace text = platform::text;

namespace {

std::string_view lastComponent(std::string_view name) {
    const auto slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool isAsciiAlnum(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/// The extension as written (not lower-cased) and whether the component has a dot that counts.
std::optional<std::string_view> rawExtension(std::string_view component) {
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return component.substr(dot + 1);
}

std::string trimmed(std::string_view s, std::string_view leading, std::string_view trailing) {
    const auto first = s.find_first_not_of(leading);
    if (first == std::string_view::npos)
        return {};
    s.remove_prefix(first);
    const auto last = s.find_last_not_of(trailing);
    return std::string(s.substr(0, last + 1));
}

} // namespace

const std::set<std::string, std::less<>>& TerminalAttachmentRules::allowedExtensions() {
    static const std::set<std::string, std::less<>> extensions{
        "jpg",  "jpeg",     "png",  "gif",   "webp", "bmp",  "tif",  "tiff", "heic", "heif", "pdf", "txt",
        "md",   "markdown", "csv",  "tsv",   "json", "xml",  "yaml", "yml",  "toml", "ini",  "log", "rtf",
        "xlsx", "docx",     "zip",  "swift", "py",   "js",   "jsx",  "ts",   "tsx",  "java", "kt",  "go",
        "rs",   "c",        "h",    "cc",    "cpp",  "hpp",  "m",    "mm",   "rb",   "php",  "sh",  "zsh",
        "bash", "sql",      "html", "htm",   "css",  "scss", "vue",  "lua",  "r",    "dart", "cs"};
    return extensions;
}

std::string TerminalAttachmentRules::fileExtension(std::string_view name) {
    const auto ext = rawExtension(lastComponent(name));
    return ext ? text::lowercased(*ext) : std::string();
}

std::optional<TerminalAttachmentRejection> TerminalAttachmentRules::checkSize(std::int64_t size) {
    if (size < 1)
        return TerminalAttachmentRejection{TerminalAttachmentRejection::Code::empty};
    if (size > maxBytes)
        return TerminalAttachmentRejection{TerminalAttachmentRejection::Code::tooBig};
    return std::nullopt;
}

std::optional<TerminalAttachmentRejection> TerminalAttachmentRules::check(std::string_view name,
                                                                          std::int64_t size) {
    if (!allowedExtensions().contains(fileExtension(name)))
        return TerminalAttachmentRejection{TerminalAttachmentRejection::Code::unsupportedType};
    return checkSize(size);
}

std::string TerminalAttachmentRules::inboxName(std::string_view name) {
    const auto component = lastComponent(name);
    const auto ext = rawExtension(component);
    std::string extension;
    for (char32_t c : text::codePoints(ext ? text::lowercased(*ext) : std::string()))
        if (isAsciiAlnum(c) && extension.size() < 10)
            extension.push_back(static_cast<char>(c));
    std::string_view base = component;
    if (ext && !ext->empty())
        base = component.substr(0, component.size() - ext->size() - 1);
    std::u32string kept;
    for (char32_t c : text::codePoints(text::nfc(base)))
        kept.push_back(text::isLetterMarkOrNumber(c) || c == U'-' ? c : U'_');
    std::string result = trimmed(text::utf8(kept), "_-", "_-");
    if (result.empty())
        result = "file";
    result = text::prefixCharacters(result, 60);
    if (!extension.empty())
        result += "." + extension;
    return result;
}

std::string TerminalAttachmentRules::safeName(std::string_view name) {
    const auto component = lastComponent(name);
    const auto ext = rawExtension(component);
    const std::string extension = ext ? text::lowercased(*ext) : std::string();
    std::string_view base = component;
    if (!extension.empty())
        base = component.substr(0, component.size() - ext->size() - 1);
    std::string kept;
    for (char32_t c : text::codePoints(base))
        kept.push_back(isAsciiAlnum(c) || c == U'_' || c == U'-' ? static_cast<char>(c) : '_');
    std::string result = trimmed(kept, "_", "_");
    if (result.empty())
        result = "file";
    if (result.size() > 60)
        result.resize(60);
    if (!extension.empty())
        result += "." + extension;
    return result;
}

} // namespace zentrova::kit
