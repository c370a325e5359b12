#pragma once
// The application object: constructed once, first of all (the earlier product's identity migrated,
// the glossary's localisation installed), then it runs the tray application on the Qt event loop,
// which is also the main queue.

namespace zentrova::app {

class ZentrovaMacApp {
public:
    ZentrovaMacApp();
    ZentrovaMacApp(const ZentrovaMacApp&) = delete;
    ZentrovaMacApp& operator=(const ZentrovaMacApp&) = delete;

    /// Runs until the application quits; returns the exit status. A second start hands over to the
    /// running one and returns 0 at once.
    int run(int& argc, char** argv);
};

} // namespace zentrova::app
