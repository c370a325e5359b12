#pragma once
// Records what would have been opened (files and web addresses) or shown in the file manager.

#include "platform/desktop/DesktopOpening.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace zentrova::testing {

class FakeDesktopOpener final : public platform::DesktopOpening {
public:
    bool open(const std::filesystem::path& file) override {
        std::lock_guard lock(mutex);
        opened.push_back(file);
        return answer;
    }
    bool reveal(const std::filesystem::path& file) override {
        std::lock_guard lock(mutex);
        revealed.push_back(file);
        return answer;
    }

    bool openURL(const std::string& address) override {
        std::lock_guard lock(mutex);
        openedURLs.push_back(address);
        return answer;
    }

    std::mutex mutex;
    std::vector<std::filesystem::path> opened;
    std::vector<std::filesystem::path> revealed;
    std::vector<std::string> openedURLs;
    bool answer = true;
};

} // namespace zentrova::testing
