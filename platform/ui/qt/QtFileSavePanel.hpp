#pragma once
// The save panel as a modal Qt file dialog of the window the user works in; main thread, while the
// application runs.

#include "platform/ui/FileSavePanel.hpp"

namespace zentrova::ui::qt {

class QtFileSavePanel final : public FileSavePanel {
public:
    std::optional<std::filesystem::path> run(const Options& options) override;
    /// The dialog shown application-modal without a loop of its own; `completion` runs from the
    /// main queue once the dialog's answer is delivered.
    void begin(const Options& options, Completion completion) override;

    /// The path a dialog's choice stands for: `chosen` with the first allowed extension added when it
    /// has none of them.
    static std::filesystem::path withAllowedExtension(const std::filesystem::path& chosen,
                                                      const std::vector<std::string>& allowed);
};

} // namespace zentrova::ui::qt
