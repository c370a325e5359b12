#pragma once
// The desktop's clipboard, for plain text; the Qt host realises it with the application clipboard.

#include <string>

namespace zentrova::ui {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    /// Replaces the clipboard's contents with the text.
    virtual void setString(const std::string& text) = 0;
};

} // namespace zentrova::ui
