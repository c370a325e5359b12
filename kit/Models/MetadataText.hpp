#pragma once
// Text rules of the metadata documents, counted in user-perceived characters (extended grapheme
// clusters) and Unicode white space, on UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace zentrova::kit::metadata_text {

/// The first `count` user-perceived characters of `text`, its bytes unchanged; the whole text when it
/// is no longer.
std::string prefixCharacters(std::string_view text, std::size_t count);
/// True when `text` holds nothing but Unicode white space and line breaks (or nothing at all).
bool isBlank(std::string_view text);
/// The pieces between runs of Unicode white space (line breaks included), joined with one space.
std::string collapseWhitespace(std::string_view text);

} // namespace zentrova::kit::metadata_text
