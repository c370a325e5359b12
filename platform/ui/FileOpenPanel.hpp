#pragma once
// The desktop's modal dialog for choosing files to open; the Qt host realises it with a file dialog.

#include <filesystem>
#include <functional>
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
    /// Called with the chosen paths in the dialog's order, nothing when the user cancelled.
    using Completion = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;

    virtual ~FileOpenPanel() = default;
    /// Brings the application to the front and runs the dialog modally on the main thread; the chosen
    /// paths in the dialog's order, nothing when the user cancelled.
    virtual std::optional<std::vector<std::filesystem::path>> run(const Options& options) = 0;
    /// Shows the dialog without waiting for its answer: `completion` runs on the main thread once it
    /// has closed. By default the dialog runs as `run` does and `completion` follows; a host that can
    /// leave its main thread free while the dialog is open does so here.
    virtual void begin(const Options& options, Completion completion) { completion(run(options)); }
};

} // namespace zentrova::ui
