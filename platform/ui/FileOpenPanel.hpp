#pragma once
// The desktop's modal dialog for choosing files to open; the Qt host realises it with a file dialog.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::ui {

class FileOpenPanel {
public:
    struct Options {
        bool files = true;
        bool folders = false;
        bool multiple = true;
        /// The confirming button's title.
        std::string prompt;
        /// The line above the file list.
        std::string message;
    };
    virtual ~FileOpenPanel() = default;
    /// Brings the application to the front and runs the dialog modally on the main thread; the chosen
    /// paths in the dialog's order, nothing when the user cancelled.
    virtual std::optional<std::vector<std::filesystem::path>> run(const Options& options) = 0;
};

} // namespace zentrova::ui
