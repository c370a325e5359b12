/*
 * Keeps one process-wide title in a function-local static, created on first use, which the getter
 * and setter share.
 */
#include "platform/ui/Alert.hpp"

#include <utility>

namespace zentrova::ui {

namespace {

std::string& dismissTitle() {
    static std::string title = "好";
    return title;
}

} // namespace

const std::string& alertDismissTitle() {
    return dismissTitle();
}

void setAlertDismissTitle(std::string title) {
    dismissTitle() = std::move(title);
}

} // namespace zentrova::ui
