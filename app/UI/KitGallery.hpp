#pragma once
// Every component of the menu-bar design kit, in the light palette and the dark one side by side:
// the window of `zentrova --ui-gallery`, for a person to look at, and the picture the tests save.

#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <string>

namespace zentrova::app {

class KitGallery {
public:
    static constexpr double columnWidth = 340;

    ui::Node body(const ui::Environment& env) const;

    /// Opens the gallery window and runs the event loop until it is closed; returns the exit code.
    static int run(int& argc, char** argv);

    bool mirrorOn(bool dark) const { return (dark ? mirrorDark_ : mirrorLight_).get(); }
    bool notifyOn(bool dark) const { return (dark ? notifyDark_ : notifyLight_).get(); }
    int clicks() const { return clicks_.get(); }

private:
    ui::Node column(bool dark, const ui::Environment& env) const;

    ui::State<bool> mirrorLight_{true};
    ui::State<bool> mirrorDark_{true};
    ui::State<bool> notifyLight_{false};
    ui::State<bool> notifyDark_{false};
    ui::State<int> clicks_{0};
};

} // namespace zentrova::app
