/*
 * Checks by recursive descent that a text is one JSON object, without building any values.
 * isSingleObject rewinds and enters value, which picks a parser by the next byte; objects and
 * arrays call value again one level deeper. Each parser starts with position_ on its first byte
 * and, on success, leaves it just past its last. A failure is passed straight up, and the position
 * then means nothing. Strings and numbers are scanned for grammar first and then handed to the
 * JSON reader.
 */
#include "platform/StrictJSON.hpp"

#include "platform/Json.hpp"

namespace zentrova::platform {

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// Whether the reader takes this one grammatical string or number token: it alone decides which
/// byte sequences are UTF-8 and which numbers are too large.
bool readerTakes(std::string_view token) {
    return platform::json::tryParse(token).has_value();
}

} // namespace

void StrictJSON::skipWhiteSpace() {
    // atEnd must come first, since peek reads without a bounds check; the tests below keep the
    // same order.
    while (!atEnd() && isWhiteSpace(peek()))
        ++position_;
}

bool StrictJSON::isSingleObject() {
    position_ = 0;
    if (bytes_.empty())
        return false;
    if (bytes_.starts_with("\xEF\xBB\xBF"))
        position_ = 3;
    skipWhiteSpace();
    if (atEnd() || peek() != '{')
        return false;
    if (!value(0))
        return false;
    skipWhiteSpace();
    // "{} x" fails here, while an object followed by a NUL passes whatever comes after.
    return atEnd() || peek() == '\0';
}

bool StrictJSON::value(int depth) {
    // The outermost object has depth 0, so values down to depth 1999 are taken and one at 2000 is
    // refused before it can recurse further.
    if (depth >= maximumDepth || atEnd())
        return false;
    switch (peek()) {
    case '{':
        return object(depth);
    case '[':
        return array(depth);
    case '"':
        return string();
    case 't':
        return literal("true");
    case 'f':
        return literal("false");
    case 'n':
        return literal("null");
    default:
        // A byte that can start no value ends up here as well; number refuses anything but a minus
        // sign or a digit.
        return number();
    }
}

bool StrictJSON::object(int depth) {
    ++position_; // "{"
    skipWhiteSpace();
    // The empty object is settled before the loop, so after a comma a key is required: {"a":1,}
    // fails because "}" is no quote.
    if (!atEnd() && peek() == '}') {
        ++position_;
        return true;
    }
    for (;;) {
        skipWhiteSpace();
        if (atEnd() || peek() != '"' || !string())
            return false;
        skipWhiteSpace();
        if (atEnd() || peek() != ':')
            return false;
        ++position_;
        skipWhiteSpace();
        if (!value(depth + 1))
            return false;
        skipWhiteSpace();
        if (atEnd())
            return false;
        char c = bytes_[position_++];
        if (c == '}')
            return true;
        if (c != ',')
            return false;
    }
}

bool StrictJSON::array(int depth) {
    ++position_; // "["
    skipWhiteSpace();
    if (!atEnd() && peek() == ']') {
        ++position_;
        return true;
    }
    for (;;) {
        skipWhiteSpace();
        if (depth + 1 >= maximumDepth || atEnd())
            return false;
        // After a comma this refuses "]" as a value, so [1,] fails.
        if (!value(depth + 1))
            return false;
        skipWhiteSpace();
        if (atEnd())
            return false;
        char c = bytes_[position_++];
        if (c == ']')
            return true;
        if (c != ',')
            return false;
    }
}

bool StrictJSON::string() {
    // The token given to the reader includes both quotes, making it a complete JSON text.
    const auto start = position_;
    ++position_; // opening quote
    while (!atEnd()) {
        // Unsigned, or UTF-8 bytes from 0x80 up could be negative and fail the control character
        // test below.
        auto c = static_cast<unsigned char>(bytes_[position_++]);
        if (c == '"')
            return readerTakes(bytes_.substr(start, position_ - start));
        if (c < 0x20)
            return false;
        if (c != '\\')
            continue;
        if (atEnd())
            return false;
        // Consuming the escaped character here keeps an escaped quote from ending the string.
        char escape = bytes_[position_++];
        switch (escape) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            break;
        case 'u':
            // Only the four hex digits are checked; whether surrogates pair up is left to the
            // reader.
            for (int i = 0; i < 4; ++i) {
                if (atEnd() || !isHex(peek()))
                    return false;
                ++position_;
            }
            break;
        default:
            return false;
        }
    }
    return false;
}

bool StrictJSON::number() {
    const auto start = position_;
    if (!atEnd() && peek() == '-')
        ++position_;
    if (atEnd() || !isDigit(peek()))
        return false;
    // Nothing may follow a leading zero but a fraction or exponent. For 01 the scan stops after
    // the 0, and the enclosing object or array then refuses the 1.
    if (peek() == '0') {
        ++position_;
    } else {
        while (!atEnd() && isDigit(peek()))
            ++position_;
    }
    if (!atEnd() && peek() == '.') {
        ++position_;
        if (atEnd() || !isDigit(peek()))
            return false;
        while (!atEnd() && isDigit(peek()))
            ++position_;
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
        ++position_;
        if (!atEnd() && (peek() == '+' || peek() == '-'))
            ++position_;
        if (atEnd() || !isDigit(peek()))
            return false;
        while (!atEnd() && isDigit(peek()))
            ++position_;
    }
    // The range is the reader's decision: 1e999 is grammatical but too large for a double.
    return readerTakes(bytes_.substr(start, position_ - start));
}

bool StrictJSON::literal(std::string_view word) {
    // Near the end substr gives a shorter piece, which compares unequal, so a cut-off "tru" fails
    // without reading past the text.
    if (bytes_.substr(position_, word.size()) != word)
        return false;
    position_ += word.size();
    return true;
}

} // namespace zentrova::platform
