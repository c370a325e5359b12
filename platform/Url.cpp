/*
 * Parses, writes and resolves URLs with libcurl's URL parser. parse and resolving give text to a
 * curl handle and read its parts into plain fields through fromHandle; string joins the fields
 * again, and resolving uses that text as its base. A text or reference that curl refuses gives
 * nullopt.
 */
#include "platform/Url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace zentrova::platform {

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Copies one part and frees curl's allocation. A part that is absent and one that cannot be read
// both come back empty.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(u, which, &value, flags) != CURLUE_OK || value == nullptr)
        return {};
    std::string out(value);
    curl_free(value);
    return out;
}

std::optional<Url> fromHandle(CURLU* u) {
    Url url;
    url.scheme = part(u, CURLUPART_SCHEME);
    // Lower case lets effectivePort and string compare schemes directly. The unsigned char
    // parameter keeps tolower from getting a negative value.
    std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    url.user = part(u, CURLUPART_USER, CURLU_URLDECODE);
    url.password = part(u, CURLUPART_PASSWORD, CURLU_URLDECODE);
    url.host = part(u, CURLUPART_HOST);
    // The host is held without its IPv6 brackets: [::1] becomes ::1, and string puts them back.
    if (url.host.size() >= 2 && url.host.front() == '[' && url.host.back() == ']')
        url.host = url.host.substr(1, url.host.size() - 2);
    std::string port = part(u, CURLUPART_PORT);
    if (!port.empty()) {
        long value = std::strtol(port.c_str(), nullptr, 10);
        // Checked before narrowing to 16 bits: 65535 is kept, while 65536 would wrap to 0.
        if (value < 0 || value > 65535)
            return std::nullopt;
        url.port = static_cast<std::uint16_t>(value);
    }
    url.path = part(u, CURLUPART_PATH);
    url.query = part(u, CURLUPART_QUERY);
    url.fragment = part(u, CURLUPART_FRAGMENT);
    return url;
}

} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty() || text.find_first_of(" \t\r\n") != std::string_view::npos)
        return std::nullopt;
    CurlUrl u(curl_url());
    // curl wants a NUL-terminated string, which a string_view need not be.
    std::string s(text);
    // Unknown schemes are kept (ws, wss, ftp), and a URL without a host ("file:///x") is allowed.
    if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_NO_AUTHORITY) !=
        CURLUE_OK)
        return std::nullopt;
    auto url = fromHandle(u.get());
    if (url && url->path == "/" && s.find("://") != std::string::npos) {
        // curl reports "/" for a URL written without a path; keep what the text says.
        auto afterScheme = s.find("://") + 3;
        auto slash = s.find('/', afterScheme);
        if (slash == std::string::npos)
            url->path.clear();
    }
    return url;
}

std::optional<std::uint16_t> Url::effectivePort() const {
    // A port written in the URL goes before the scheme's default; a scheme without a default here
    // gives none.
    if (port)
        return port;
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    return std::nullopt;
}

std::string Url::string() const {
    // Every request names its URL a few times on its way (its key, the transfer, the records): one
    // allocation each, no temporaries.
    std::string out;
    // The 16 covers the separators and the port: at most ten punctuation characters and five
    // digits.
    out.reserve(scheme.size() + user.size() + password.size() + host.size() + path.size() + query.size() +
                fragment.size() + 16);
    out.append(scheme).append(":");
    if (!host.empty() || scheme == "file") {
        out.append("//");
        if (!user.empty()) {
            out.append(user);
            if (!password.empty())
                out.append(":").append(password);
            out.append("@");
        }
        // A colon in the host means an IPv6 address; without brackets its last group could be read
        // as the port.
        if (host.find(':') != std::string::npos)
            out.append("[").append(host).append("]");
        else
            out.append(host);
        if (port)
            out.append(":").append(std::to_string(*port));
    }
    out.append(path);
    if (!query.empty())
        out.append("?").append(query);
    if (!fragment.empty())
        out.append("#").append(fragment);
    return out;
}

std::optional<Url> Url::resolving(std::string_view relative) const {
    CurlUrl u(curl_url());
    std::string base = string();
    if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    std::string rel(relative);
    if (curl_url_set(u.get(), CURLUPART_URL, rel.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return fromHandle(u.get());
}

} // namespace zentrova::platform
