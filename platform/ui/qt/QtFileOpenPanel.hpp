#pragma once
// The open panel as a modal Qt file dialog of the window the user works in; main thread, while the
// application runs.

#include "platform/ui/FileOpenPanel.hpp"

namespace zentrova::ui::qt {

class QtFileOpenPanel final : public FileOpenPanel {
public:
    std::optional<std::vector<std::filesystem::path>> run(const Options& options) override;
    /// The dialog shown application-modal without a loop of its own; `completion` runs from the
    /// main queue once the dialog's answer is delivered.
    void begin(const Options& options, Completion completion) override;
};

} // namespace zentrova::ui::qt
