#pragma once
// A validator that accepts exactly the JSON grammar, byte by byte: no comments, no trailing commas, no
// single quotes, numbers and escapes as the grammar writes them, at most 2000 levels deep. Where the
// grammar leaves room, it judges as the program's JSON reader does: strings must be well-formed UTF-8
// without lone surrogate escapes, numbers must fit a double, a byte order mark may open the text and
// a NUL byte after the document ends it.

#include <cstddef>
#include <string_view>

namespace zentrova::platform {

class StrictJSON {
public:
    static constexpr int maximumDepth = 2000;

    explicit StrictJSON(std::string_view bytes)
        : bytes_(bytes) {}

    /// Exactly one JSON object, surrounded by white space only (space, tab, line feed, carriage return);
    /// a leading byte order mark and anything after a NUL byte that follows the object are ignored.
    bool isSingleObject();

private:
    bool value(int depth);
    bool object(int depth);
    bool array(int depth);
    bool string();
    bool number();
    bool literal(std::string_view word);
    void skipWhiteSpace();
    bool atEnd() const { return position_ >= bytes_.size(); }
    char peek() const { return bytes_[position_]; }

    std::string_view bytes_;
    std::size_t position_ = 0;
};

} // namespace zentrova::platform
