#pragma once
// Strict UTF-8 checks for bytes that arrive as text (keychain data, response bodies): overlong forms,
// surrogates, code points past U+10FFFF and cut sequences are all invalid.

#include <string_view>

namespace zentrova::kit {

struct UTF8Text {
    static bool isValid(std::string_view bytes);
};

} // namespace zentrova::kit
