#pragma once
// The trimming every widget and watch rule uses: white space and line breaks off both ends.

#include "platform/text/Text.hpp"

#include <string>
#include <string_view>

namespace zentrova::widgets {

inline std::string trimmedText(std::string_view text) {
    return platform::text::trim(text, platform::text::isSpaceOrNewline);
}

} // namespace zentrova::widgets
