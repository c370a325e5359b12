#pragma once
// The open panel as a modal Qt file dialog; main thread, while the application runs.

#include "platform/ui/FileOpenPanel.hpp"

namespace zentrova::ui::qt {

class QtFileOpenPanel final : public FileOpenPanel {
public:
    std::optional<std::vector<std::filesystem::path>> run(const Options& options) override;
};

} // namespace zentrova::ui::qt
