#pragma once
// Compact JSON text written value by value, with the bytes the document writer gives for the same
// values, for paths that build no document. It does not bring in the JSON library.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::platform::json {

/// Appends to `out`; the caller writes the brackets and commas (`key` writes a member's comma).
class CompactWriter {
public:
    explicit CompactWriter(std::string& out, SlashEscaping slashes = SlashEscaping::plain)
        : out_(out)
        , slashes_(slashes) {}

    /// A quoted string, escaped as the document writer escapes it (and "/" as "\/" when asked);
    /// false, with nothing written, when the text is not UTF-8, which the document writer refuses.
    bool string(std::string_view text);
    void integer(std::int64_t value);
    /// The number as the document writer gives it: the shortest text that reads back the same
    /// value, with ".0" when it is integral, and "null" for NaN and the infinities.
    void number(double value);
    void boolean(bool value) { out_.append(value ? "true" : "false"); }
    void raw(std::string_view text) { out_.append(text); }
    void put(char c) { out_.push_back(c); }
    /// `"name":`, with a comma before every member but the first; false as `string` is.
    bool key(std::string_view name, bool& first);
    /// The same for a name known to need no escape.
    void knownKey(std::string_view name, bool& first);

private:
    std::string& out_;
    SlashEscaping slashes_;
};

} // namespace zentrova::platform::json
