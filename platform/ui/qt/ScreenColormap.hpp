#pragma once
// Windows on the screen's own colormap, on an X11 display.

namespace zentrova::ui::qt {

/// From now on, every window the application creates in the screen's default visual uses the
/// screen's default colormap instead of one of its own. Qt gives its windows a colormap of their own
/// even where the visual is the screen's; tools that read the screen window by window (`xwd -root`,
/// which the README's QR sign-in names) then take a window over another of the same colormap for
/// hidden and show it black. A TrueColor visual's colormap is fixed, so the picture on screen is the
/// same either way. Windows of another visual (the translucent panel's) keep theirs. Does nothing on
/// other platforms; installing it twice is harmless.
void followScreenColormap();

} // namespace zentrova::ui::qt
