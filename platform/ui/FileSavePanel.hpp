#pragma once
// The desktop's modal dialog for choosing where to save a file; the Qt host realises it with a file
// dialog.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::ui {

class FileSavePanel {
public:
    struct Options {
        /// The file name proposed in the name field ("zentrova-usage-2025-03-07.csv").
        std::string proposedName;
        /// The extensions the file may have, without the dot ("csv"); empty allows any. A name typed
        /// without one of them gets the first.
        std::vector<std::string> allowedExtensions;
        /// The folder shown first; the home folder when empty.
        std::filesystem::path directory;
        /// The confirming button's title.
        std::string prompt;
        /// The dialog's title line.
        std::string message;
    };
    virtual ~FileSavePanel() = default;
    /// Brings the application to the front and runs the dialog modally on the main thread; the chosen
    /// path, nothing when the user cancelled. The file is neither created nor opened.
    virtual std::optional<std::filesystem::path> run(const Options& options) = 0;
};

} // namespace zentrova::ui
