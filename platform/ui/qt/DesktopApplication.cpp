#include "platform/ui/qt/DesktopApplication.hpp"

#include "platform/Log.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/qt/ScreenColormap.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// Under the leak checker of sanitizer builds: the font configuration library keeps caches for the
// whole process that it never frees, and Qt's D-Bus module keeps the tray item's connection data
// until exit, as the D-Bus library does the session bus connection that Qt's X11 platform opens;
// they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libQt6DBus\nleak:libdbus-1\n";
}
#endif

namespace zentrova::ui::qt {

namespace {

QApplication*& owned() {
    static QApplication* app = nullptr;
    return app;
}

QTranslator*& toolkitTranslator() {
    static QTranslator* translator = nullptr;
    return translator;
}

/// The thread the application was made on, which runs its event loop.
std::atomic<std::thread::id>& applicationThread() {
    static std::atomic<std::thread::id> thread;
    return thread;
}

#ifndef NDEBUG
/// Debug builds pause a wake from another thread this long between finding the application and
/// posting it the drain, when the environment asks (ZENTROVA_TEST_DESKTOP_WAKE_PAUSE_MS, read once
/// before main): a test quits the application inside that window, as a quit may while a worker's
/// post wakes the loop.
const std::chrono::milliseconds wakePause = [] {
    const char* text = std::getenv("ZENTROVA_TEST_DESKTOP_WAKE_PAUSE_MS");
    return std::chrono::milliseconds(text != nullptr ? std::max(0L, std::strtol(text, nullptr, 10)) : 0L);
}();
#endif

void pauseWakeFromAnotherThread() {
#ifndef NDEBUG
    if (wakePause.count() > 0 && std::this_thread::get_id() != applicationThread().load())
        std::this_thread::sleep_for(wakePause);
#endif
}

void scheduleDrain();

void drainMainQueue() {
    try {
        platform::MainQueue::shared().drain();
    } catch (const std::exception& e) {
        platform::Logger(platform::logSubsystem, "ui")
            .error(std::string("main-queue work failed: ") + e.what());
        scheduleDrain();
    } catch (...) {
        platform::Logger(platform::logSubsystem, "ui").error("main-queue work failed");
        scheduleDrain();
    }
}

void scheduleDrain() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        pauseWakeFromAnotherThread();
        QMetaObject::invokeMethod(app, &drainMainQueue, Qt::QueuedConnection);
    }
}

/// The main queue's work runs on the event loop: each post schedules a drain there. The wake
/// handler is called on the posting thread; a queued invocation crosses to the main thread.
void attachMainQueue() {
    platform::MainQueue::shared().setWakeHandler(&scheduleDrain);
    // The queue's descriptor waits (sockets of requests made on this thread) are served here too.
    auto* waits = new QSocketNotifier(platform::MainQueue::shared().readinessDescriptor(),
                                      QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(waits, &QSocketNotifier::activated, waits, [] { drainMainQueue(); });
    scheduleDrain();
}

void createApplication(int& argc, char** argv) {
    // Asking a dialog for its window id (to give the window manager its hints) makes it a native
    // widget, and by default Qt then gives every widget beside it a native window of its own too:
    // the view of the tray's panel got one under its first question, which the panel's change of
    // window kind afterwards left dead, so its pages were painted where nothing showed them. The
    // host's widgets are drawn in their window's one native window.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    applicationThread() = std::this_thread::get_id();
    owned() = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // the application lives in the tray
    followScreenColormap();
    attachMainQueue();
}

} // namespace

DesktopApplication::DesktopApplication(int& argc, char** argv) {
    if (!QApplication::instance())
        createApplication(argc, argv);
}

DesktopApplication::~DesktopApplication() {
    // Returns once no other thread's post is inside its wake: one that had found the application
    // would otherwise post the drain to it while, or after, it is deleted below.
    platform::MainQueue::shared().setWakeHandler(nullptr);
    delete owned();
    owned() = nullptr;
    delete toolkitTranslator();
    toolkitTranslator() = nullptr;
}

void DesktopApplication::ensure() {
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "zentrova";
    static char* argv[] = {name, nullptr};
    createApplication(argc, argv);
}

bool DesktopApplication::exists() {
    return QApplication::instance() != nullptr;
}

bool DesktopApplication::useInterfaceLanguage(std::string_view locale) {
    if (!QCoreApplication::instance())
        return false;
    QTranslator*& current = toolkitTranslator();
    if (current != nullptr) {
        QCoreApplication::removeTranslator(current);
        delete current;
        current = nullptr;
    }
    const QString name = QString::fromUtf8(locale.data(), static_cast<qsizetype>(locale.size()));
    // Dates and numbers in Qt's dialogs are the system's where its language is the interface's (an
    // English interface on a British system writes 31/12/2026), else the interface language's.
    const QLocale system = QLocale::system();
    const std::string formats = formatsLocale(locale, system.name().toStdString());
    QLocale::setDefault(formats == system.name().toStdString() ? system
                                                               : QLocale(QString::fromStdString(formats)));
    // Qt's texts are English where no translation is installed.
    if (name.isEmpty() || name.startsWith(QLatin1String("en")))
        return true;
    auto translator = std::make_unique<QTranslator>();
    // "qtbase_zh_CN", falling back to "qtbase_zh" where the folder has only that.
    if (!translator->load(QStringLiteral("qtbase_") + name,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        platform::Logger(platform::logSubsystem, "ui")
            .error("Qt's own texts have no translation for " + name.toStdString() + "; they stay English");
        return false;
    }
    current = translator.release();
    QCoreApplication::installTranslator(current);
    return true;
}

std::string DesktopApplication::formatsLocale(std::string_view interfaceLocale,
                                              std::string_view systemLocale) {
    // QLocale reads "language[_territory][.codeset][@modifier]" and takes "C" and "POSIX" for no language.
    const QLocale words(
        QString::fromUtf8(interfaceLocale.data(), static_cast<qsizetype>(interfaceLocale.size())));
    const QLocale system(QString::fromUtf8(systemLocale.data(), static_cast<qsizetype>(systemLocale.size())));
    if (words.language() == QLocale::C)
        return system.name().toStdString();
    if (system.language() == words.language())
        return system.name().toStdString();
    return words.name().toStdString();
}

void DesktopApplication::runMainQueue() {
    drainMainQueue();
}

int DesktopApplication::exec() {
    return QApplication::exec();
}

void DesktopApplication::quit(int code) {
    QApplication::exit(code);
}

void DesktopApplication::processEvents(int milliseconds) {
    // What the due events post in turn is due as well: a press's action runs once its event is
    // over, and the rebuild it asks for after that.
    for (int round = 0; round < 3; ++round)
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

std::vector<Rect> DesktopApplication::screenFrames() {
    std::vector<Rect> frames;
    if (!QApplication::instance())
        return frames;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        frames.push_back({static_cast<double>(g.x()), static_cast<double>(g.y()),
                          static_cast<double>(g.width()), static_cast<double>(g.height())});
    }
    return frames;
}

void DesktopApplication::setOnSessionEnd(std::function<void()> onSessionEnd) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr)
        return;
    auto fired = std::make_shared<bool>(false);
    QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                     [onSessionEnd = std::move(onSessionEnd), fired](QSessionManager&) {
                         if (*fired || !onSessionEnd)
                             return;
                         *fired = true;
                         onSessionEnd();
                     });
}

} // namespace zentrova::ui::qt
