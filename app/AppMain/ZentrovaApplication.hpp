#pragma once
// The application object: it settles which start runs, migrates the earlier product's identity,
// installs the glossary's localisation and runs the tray application on the Qt event loop, which is
// also the main queue.

namespace zentrova::app {

class ZentrovaApplication {
public:
    ZentrovaApplication() = default;
    ZentrovaApplication(const ZentrovaApplication&) = delete;
    ZentrovaApplication& operator=(const ZentrovaApplication&) = delete;

    /// Runs until the application quits; returns the exit status. A second start hands over to the
    /// running one and returns 0 at once (1 when the running one does not answer).
    int run(int& argc, char** argv);
};

} // namespace zentrova::app
