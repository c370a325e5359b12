#include "app/ZentrovaModel.hpp"

#include <atomic>

namespace zentrova::app {

namespace {
std::atomic<bool> runningUnderTests{false};
}

void ZentrovaModel::selectScreen(Screen value) {
    screen.set(value);
}

void ZentrovaModel::clearError() {
    errorMessage.set(std::nullopt);
}

void ZentrovaModel::applyQAHook(const std::string&) {}

std::string ZentrovaModel::statusTitle() const {
    return {};
}

std::string ZentrovaModel::menuBarComputerName() {
    return cachedComputerName_.value_or(std::string{});
}

bool ZentrovaModel::isRunningUnderTests() {
    return runningUnderTests.load();
}

void ZentrovaModel::markRunningUnderTests() {
    runningUnderTests.store(true);
}

std::string ZentrovaModel::redactingAddresses(const std::string& text) {
    return text;
}

void ZentrovaModel::appendActivity(const std::string& text) {
    recentActivity.update([&](std::vector<std::string>& lines) { lines.insert(lines.begin(), text); });
}

void ZentrovaModel::stopForApplicationTermination(std::chrono::milliseconds, std::chrono::milliseconds,
                                                  std::function<void()> completion) {
    if (completion)
        completion();
}

} // namespace zentrova::app
