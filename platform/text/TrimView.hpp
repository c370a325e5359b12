#pragma once
// The trims of Text.hpp as views into the text, for a caller that only reads the trimmed text.

#include "platform/text/Text.hpp"

#include <string_view>

namespace zentrova::platform::text {

std::string_view trimView(std::string_view text, CodePointClass strip);
std::string_view trimStartView(std::string_view text, CodePointClass strip);
std::string_view trimEndView(std::string_view text, CodePointClass strip);

} // namespace zentrova::platform::text
