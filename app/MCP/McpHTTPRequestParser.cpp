#include "app/MCP/McpHTTPRequestParser.hpp"

#include "platform/text/Text.hpp"

#include <charconv>
#include <vector>

namespace zentrova::app::mcp {

namespace {

constexpr std::string_view headEnd = "\r\n\r\n";

std::string trimSpacesAndTabs(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::vector<std::string_view> splitOn(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

/// A decimal integer with an optional sign, as the whole text; nothing otherwise (also on overflow).
std::optional<long long> decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<McpHTTPRequestRead> McpHTTPRequestParser::feed(std::string_view bytes) {
    if (haveHead_) {
        request_.body.append(bytes);
    } else {
        buffer_.append(bytes);
        auto end = buffer_.find(headEnd);
        if (end == std::string::npos) {
            if (buffer_.size() > maxHeaderBytes)
                return McpHTTPRequestRead{};
            return std::nullopt;
        }
        if (auto decided = readHead(end))
            return decided;
    }
    if (request_.body.size() < contentLength_)
        return std::nullopt;
    request_.body.resize(contentLength_);
    return McpHTTPRequestRead{McpHTTPRequestRead::Kind::request, std::move(request_)};
}

std::optional<McpHTTPRequestRead> McpHTTPRequestParser::readHead(std::size_t end) {
    std::string_view head(buffer_.data(), end);
    if (!platform::text::isValidUTF8(head))
        return McpHTTPRequestRead{};
    auto lines = splitOn(head, "\r\n");
    std::vector<std::string_view> pieces;
    for (auto piece : splitOn(lines.front(), " "))
        if (!piece.empty())
            pieces.push_back(piece);
    if (pieces.size() < 2)
        return McpHTTPRequestRead{};
    request_.method = asciiUpper(pieces[0]);
    auto target = pieces[1];
    request_.path = std::string(target);
    for (auto piece : splitOn(target, "?")) {
        if (!piece.empty()) {
            request_.path = std::string(piece);
            break;
        }
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            continue;
        request_.headers[asciiLower(trimSpacesAndTabs(lines[i].substr(0, colon)))] =
            trimSpacesAndTabs(lines[i].substr(colon + 1));
    }
    long long length = 0;
    if (auto header = request_.header("content-length"))
        length = decimal(*header).value_or(0);
    // A negative length cannot describe any body: the request is unusable.
    if (length < 0)
        return McpHTTPRequestRead{};
    if (static_cast<unsigned long long>(length) > maxBodyBytes)
        return McpHTTPRequestRead{McpHTTPRequestRead::Kind::payloadTooLarge, {}};
    contentLength_ = static_cast<std::size_t>(length);
    haveHead_ = true;
    request_.body = buffer_.substr(end + headEnd.size());
    buffer_.clear();
    buffer_.shrink_to_fit();
    return std::nullopt;
}

std::string McpHTTPRequestParser::reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    default:
        return "Error";
    }
}

std::string McpHTTPRequestParser::write(const McpHTTPResponse& response) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

} // namespace zentrova::app::mcp
