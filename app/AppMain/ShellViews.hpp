#pragma once
// The content of the panel, the fallback window and the application windows until their own views
// arrive: the page header, the model's status title, the daemon's problem, the activity lines and
// "退出".

#include "platform/ui/Node.hpp"

#include <string>
#include <vector>

namespace zentrova::app {

class ShellModel;

struct ShellPlaceholderView {
    static constexpr const char* statusIdentifier = "zentrova.shell.status";
    static constexpr const char* problemIdentifier = "zentrova.shell.problem";
    static constexpr const char* activityIdentifier = "zentrova.shell.activity";
    static constexpr const char* quitIdentifier = "zentrova.shell.quit";

    /// A way to another window ("zentrova.shell.open." + `name` is its identifier).
    struct Link {
        std::string name;
        std::string title;
        ui::Action action;
    };

    std::string title;
    const ShellModel* model = nullptr;
    ui::Action onQuit{};
    double width = 320;
    std::vector<Link> links{};

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
