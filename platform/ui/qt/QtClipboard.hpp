#pragma once
// The application clipboard of the Qt host; call on the main thread while the application runs.

#include "platform/ui/Clipboard.hpp"

namespace zentrova::ui::qt {

class QtClipboard final : public Clipboard {
public:
    void setString(const std::string& text) override;
};

} // namespace zentrova::ui::qt
