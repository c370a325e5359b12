#pragma once
// A parsed absolute URL (scheme://user:password@host:port/path?query#fragment), the value every
// network request and server setting carries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform {

struct Url {
    std::string scheme; ///< lower case
    std::string user;
    std::string password;
    std::string host; ///< as written, without brackets for IPv6 ("::1"); empty when the URL has none
    std::optional<std::uint16_t> port;
    std::string path;  ///< "" or starting with "/"
    std::string query; ///< without "?"
    std::string fragment;

    /// Parses an absolute URL; nothing when it is not one. Hosts are kept as written.
    static std::optional<Url> parse(std::string_view text);
    /// The URL text again ("http://127.0.0.1:1").
    std::string string() const;
    bool hasHost() const { return !host.empty(); }
    /// The port, or the scheme's default (80 for http/ws, 443 for https/wss).
    std::optional<std::uint16_t> effectivePort() const;
    /// This URL with `relative` resolved against it (an absolute URL replaces it).
    std::optional<Url> resolving(std::string_view relative) const;

    friend bool operator==(const Url&, const Url&) = default;
};

} // namespace zentrova::platform
