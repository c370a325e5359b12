/*
 * Appends JSON scalars and member names straight to the caller's string, without building a
 * document. Strings take a quick path when no byte needs attention and are otherwise validated,
 * then escaped byte by byte. Member names go through the same string code, with the caller's
 * `first` flag deciding on the comma.
 */
#include "platform/JsonWriter.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace zentrova::platform::json {

bool CompactWriter::string(std::string_view text) {
    const bool escapeSlash = slashes_ == SlashEscaping::escaped;
    bool plain = true;
    // Bytes are read as unsigned: with a signed char, those from 0x80 up would be negative and
    // pass for control characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80 || (escapeSlash && c == '/')) {
            plain = false;
            break;
        }
    }
    if (plain) {
        out_.push_back('"');
        out_.append(text);
        out_.push_back('"');
        return true;
    }
    // Validation comes before the first append, which is how a refusal leaves the output
    // untouched. Pure ASCII that merely needs escapes passes through here too.
    if (!text::isValidUTF8(text))
        return false;
    static constexpr char hex[] = "0123456789abcdef";
    out_.reserve(out_.size() + text.size() + 8);
    out_.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out_.append("\\\"");
            break;
        case '\\':
            out_.append("\\\\");
            break;
        case '\b':
            out_.append("\\b");
            break;
        case '\f':
            out_.append("\\f");
            break;
        case '\n':
            out_.append("\\n");
            break;
        case '\r':
            out_.append("\\r");
            break;
        case '\t':
            out_.append("\\t");
            break;
        case '/':
            if (escapeSlash)
                out_.append("\\/");
            else
                out_.push_back('/');
            break;
        default:
            if (c < 0x20) {
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out_.append(escape, sizeof escape);
            } else {
                out_.push_back(static_cast<char>(c)); // UTF-8 goes as it is
            }
        }
    }
    out_.push_back('"');
    return true;
}

void CompactWriter::integer(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and `error` needs no check.
    std::array<char, 24> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out_.append(buffer.data(), end);
}

void CompactWriter::number(double value) {
    if (!std::isfinite(value)) {
        out_.append("null");
        return;
    }
    // The document writer's own conversion, so the text is the same to the byte.
    std::array<char, 64> buffer{};
    char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out_.append(buffer.data(), end);
}

// The comma goes out before the name is known to be valid, so a refused name cuts the output back
// to `mark`. `first` changes only on success, and the next member still gets the right comma.
bool CompactWriter::key(std::string_view name, bool& first) {
    const std::size_t mark = out_.size();
    if (!first)
        out_.push_back(',');
    if (!string(name)) {
        out_.resize(mark);
        return false;
    }
    first = false;
    out_.push_back(':');
    return true;
}

// The name is copied unchecked; one holding a quote, a backslash or a control character would
// break the output.
void CompactWriter::knownKey(std::string_view name, bool& first) {
    if (!first)
        out_.push_back(',');
    first = false;
    out_.push_back('"');
    out_.append(name);
    out_.append("\":", 2);
}

} // namespace zentrova::platform::json
