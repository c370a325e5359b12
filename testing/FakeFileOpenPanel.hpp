#pragma once
// An open panel that answers what the test set and keeps the options it was shown with.

#include "platform/ui/FileOpenPanel.hpp"

namespace zentrova::testing {

class FakeFileOpenPanel final : public ui::FileOpenPanel {
public:
    std::optional<std::vector<std::filesystem::path>> run(const Options& options) override {
        seen.push_back(options);
        return answer;
    }

    /// Nothing: the user cancelled.
    std::optional<std::vector<std::filesystem::path>> answer;
    std::vector<Options> seen;
};

} // namespace zentrova::testing
