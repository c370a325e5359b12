#pragma once
// A save panel that answers what the test set and keeps the options it was shown with.

#include "platform/ui/FileSavePanel.hpp"

#include <functional>

namespace zentrova::testing {

class FakeFileSavePanel final : public ui::FileSavePanel {
public:
    std::optional<std::filesystem::path> run(const Options& options) override {
        seen.push_back(options);
        if (whileOpen)
            whileOpen();
        return answer;
    }

    /// Nothing: the user cancelled.
    std::optional<std::filesystem::path> answer;
    /// Runs while the panel is "open", before it answers (a model changing under the dialog).
    std::function<void()> whileOpen;
    std::vector<Options> seen;
};

} // namespace zentrova::testing
