#include "platform/ui/qt/DesktopApplication.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
// Under the leak checker of sanitizer builds: the font configuration library keeps caches for the
// whole process that it never frees; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}
#endif

namespace zentrova::ui::qt {

namespace {

QApplication*& owned() {
    static QApplication* app = nullptr;
    return app;
}

} // namespace

DesktopApplication::DesktopApplication(int& argc, char** argv) {
    if (!QApplication::instance()) {
        owned() = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false); // the application lives in the tray
    }
}

DesktopApplication::~DesktopApplication() {
    delete owned();
    owned() = nullptr;
}

void DesktopApplication::ensure() {
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "zentrova";
    static char* argv[] = {name, nullptr};
    owned() = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
}

bool DesktopApplication::exists() {
    return QApplication::instance() != nullptr;
}

int DesktopApplication::exec() {
    return QApplication::exec();
}

void DesktopApplication::quit(int code) {
    QApplication::exit(code);
}

void DesktopApplication::processEvents(int milliseconds) {
    QApplication::processEvents(QEventLoop::AllEvents);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (milliseconds <= 0)
        return;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, milliseconds - static_cast<int>(timer.elapsed()));
}

Environment DesktopApplication::systemEnvironment() {
    Environment env;
    if (!QApplication::instance())
        return env;
    env.colorScheme = QApplication::palette().color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark
                                                                                         : ColorScheme::light;
    env.reduceMotion = !QApplication::isEffectEnabled(Qt::UI_General);
    return env;
}

} // namespace zentrova::ui::qt
