#pragma once
// The process's desktop application (the Qt application object behind the host): its event loop,
// which also runs the work posted to the main queue, and what it knows of the desktop's appearance.
// Created once, on the main thread, before any window, panel or tray icon; every host object is
// used on that thread only.

#include "platform/ui/Environment.hpp"
#include "platform/ui/Geometry.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::ui::qt {

class DesktopApplication {
public:
    /// Creates the application from the program's arguments, which must outlive it.
    DesktopApplication(int& argc, char** argv);
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;
    ~DesktopApplication();

    /// Creates an application with no arguments unless one exists already, for tools and tests.
    /// That application lives until the process ends.
    static void ensure();
    static bool exists();

    /// Qt's own texts (the buttons, labels and column titles of its file dialogs) in the interface
    /// language, given as its formatting locale ("zh_CN", "en_US"): Qt's translations for that
    /// language from Qt's translations folder, none for English. Replaces the previous choice; the
    /// application must exist. Answers whether the language's texts were found (English always is).
    /// Dates and numbers follow `formatsLocale` of it and the system's locale.
    static bool useInterfaceLanguage(std::string_view locale);

    /// The locale whose formats (dates, numbers) Qt's dialogs use with the interface in
    /// `interfaceLocale` on a system whose locale is `systemLocale` ("en_GB.UTF-8", "C"): the
    /// system's own where it is of the interface's language, else the interface language's.
    static std::string formatsLocale(std::string_view interfaceLocale, std::string_view systemLocale);

    /// Runs the event loop until `quit`; returns the exit code.
    int exec();
    static void quit(int code = 0);
    /// Handles the events that are due, then those that arrive within `milliseconds`.
    static void processEvents(int milliseconds = 0);

    /// Runs the main queue's ready work now, on this (the main) thread. Work that throws is logged
    /// and the rest runs on the next turn of the event loop, so no exception reaches the loop.
    static void runMainQueue();

    /// The desktop's appearance: dark when its window colour is dark; reduced motion when the
    /// desktop turned its interface effects off.
    static Environment systemEnvironment();
    /// The frames of the screens attached now, in desktop coordinates.
    static std::vector<Rect> screenFrames();
    /// Called once when the desktop session ends (the session manager asks the application to
    /// commit its data before logging out).
    static void setOnSessionEnd(std::function<void()> onSessionEnd);
};

} // namespace zentrova::ui::qt
