#include "kit/FileSafety/ReceivedFileHTMLSandbox.hpp"

#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Pattern.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace text = platform::text;

namespace {

struct Patterns {
    text::Pattern handler{R"(\son[a-z]+\s*=)", true};
    text::Pattern remoteAttribute{R"((?:src|href|poster|action)\s*=\s*["']?\s*(?:https?:)?//)", true};
    text::Pattern remoteURL{R"(url\(\s*["']?\s*(?:https?:)?//)", true};
    text::Pattern remoteImport{R"(@import\s+(?:url\()?\s*["']?(?:https?:)?//)", true};
    text::Pattern relative{R"((?:src|href)\s*=\s*["']?(?!https?:|//|data:|javascript:|#)[^"'>\s]+)", true};
    text::Pattern metaRefresh{R"(<meta[^>]+http-equiv\s*=\s*["']?refresh)", true};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

} // namespace

ReceivedFileHTMLInspection ReceivedFileHTMLSandbox::inspect(std::string_view page) {
    const auto lower = text::lowercased(page);
    const auto& p = patterns();
    ReceivedFileHTMLInspection result;
    result.hasScripts = lower.find("<script") != std::string::npos || p.handler.find(lower) ||
                        lower.find("javascript:") != std::string::npos;
    result.hasRemoteReferences =
        p.remoteAttribute.find(lower) || p.remoteURL.find(lower) || p.remoteImport.find(lower);
    result.hasRelativeReferences = p.relative.find(lower);
    result.hasMetaRefresh = p.metaRefresh.find(lower);
    result.hasIframe = lower.find("<iframe") != std::string::npos;
    result.hasForm = lower.find("<form") != std::string::npos;
    return result;
}

ReceivedFileHTMLSandbox::Components ReceivedFileHTMLSandbox::pathComponents(std::string_view path) {
    Components out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto piece =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (piece.empty() || piece == ".") {
        } else if (piece == "..") {
            if (out.parts.empty())
                out.escapes = true;
            else
                out.parts.pop_back();
        } else {
            out.parts.emplace_back(piece);
        }
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return out;
}

std::optional<std::string>
ReceivedFileHTMLSandbox::resolveAsset(std::string_view reference, std::string_view pagePath,
                                      const std::set<std::string, std::less<>>& assets) {
    const auto trimmed = text::trim(reference, text::isSpaceOrNewline);
    if (trimmed.empty() || trimmed.starts_with('#') || trimmed.starts_with("//"))
        return std::nullopt;
    const auto lower = text::lowercased(trimmed);
    for (std::string_view scheme : {"http:", "https:", "ftp:", "data:", "javascript:", "mailto:", "tel:"})
        if (lower.starts_with(scheme))
            return std::nullopt;
    if (trimmed.starts_with('/'))
        return std::nullopt;
    const auto cut = trimmed.find_first_of("?#");
    const auto decoded = text::percentDecoded(std::string_view(trimmed).substr(0, cut));
    if (!decoded || decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos)
        return std::nullopt;

    std::string page(pagePath);
    for (auto& c : page)
        if (c == '\\')
            c = '/';
    while (!page.empty() && page.back() == '/')
        page.pop_back();
    const auto slash = page.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : page.substr(0, slash);
    const auto candidate = directory.empty() ? *decoded : directory + "/" + *decoded;

    const auto components = pathComponents(candidate);
    if (components.escapes || components.parts.empty())
        return std::nullopt;
    std::string joined;
    for (const auto& part : components.parts)
        joined += (joined.empty() ? "" : "/") + part;
    if (!assets.contains(joined))
        return std::nullopt;
    return joined;
}

} // namespace zentrova::kit
