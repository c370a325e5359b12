#pragma once
// The desktop's modal dialog for choosing where to save a file; the Qt host realises it with a file
// dialog.

#include <filesystem>
#include <functional>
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
    /// Called with the chosen path, nothing when the user cancelled.
    using Completion = std::function<void(std::optional<std::filesystem::path>)>;

    virtual ~FileSavePanel() = default;
    /// Brings the application to the front and runs the dialog modally on the main thread; the chosen
    /// path, nothing when the user cancelled. The file is neither created nor opened.
    virtual std::optional<std::filesystem::path> run(const Options& options) = 0;
    /// Shows the dialog without waiting for its answer: `completion` runs on the main thread once it
    /// has closed. By default the dialog runs as `run` does and `completion` follows; a host that can
    /// leave its main thread free while the dialog is open does so here.
    virtual void begin(const Options& options, Completion completion) { completion(run(options)); }
};

} // namespace zentrova::ui
