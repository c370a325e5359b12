// What the tray application costs while nothing happens: the real `zentrova` binary on a virtual X
// display with a private session bus (a tray that registers its item) and the login manager's
// stand-in, signed in at the local relay with written credentials and no agent sessions. After a
// settling time, the CPU time it used (utime + stime of the process itself, from /proc; the daemon
// it supervises is a process of its own and stays apart), its resident memory (the highest VmRSS
// sampled once a second) and its wake-ups (context switches summed over its threads) over the
// measuring window. The anchor, this same binary started with --anchor under the same display and
// bus and measured over the same window: a bare desktop application showing one tray icon, which
// once a second draws one fixed line of text into an image (Qt's shaping and raster painting, a
// fixed piece of the kind of work a view's build does): a bare icon alone uses no measurable CPU,
// so the application's CPU has a ratio to that fixed work, run beside it under the same load.
//
// Defaults are short (5 s settle, 5 s measured) so a run stays cheap; the full figure is
// `bench_IdleCost --settle 30 --measure 60`, and `--app <path>` measures another build's binary
// (the release build's build/release/app/zentrova); `--threads` adds each thread's wake-ups and
// `--maps` where both processes' resident memory lies at the end (by mapped file, anonymous memory
// apart). Nothing here fails on a figure: the limits are printed beside the readings.
//
// `--window` runs the bus without a tray: the application finds no place for its icon and shows
// its fallback window, the panel signed in on its dashboard, as a desktop without a tray has it
// open all day; the window is on screen before the settling time begins. In both cases the
// application is started with ZENTROVA_LOG_VIEW_BUILDS, so that each build of a view's tree (the
// panel's, a window's) writes a line to its output, and the builds in the measuring window are
// counted beside the CPU: while nothing changes there should be none.
//
// `--callgrind <file>` measures nothing: it runs the application under valgrind's callgrind through
// its start, the settling time and the window, ends it and leaves the profile in <file>, whose
// functions are the code that runs at start and while idle (scripts/idle-text-order makes the link's
// ordering of them).

#include "app/System/OnboardingFlow.hpp"
#include "bench/BenchProcess.hpp"
#include "domain/Migration/LegacyIdentityMigration.hpp"
#include "platform/Json.hpp"
#include "platform/ui/Drawing.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/TrayIcon.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/FakeLogind.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/XvfbDisplay.hpp"

#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace zentrova::bench;

constexpr double rssLimitMegabytes = 45;
constexpr double cpuLimitPercent = 0.2;

/// The anchor: a desktop application with one tray icon, nothing else.
int runAnchor(int argc, char** argv) {
    zentrova::ui::qt::DesktopApplication application(argc, argv);
    zentrova::ui::Drawing drawing;
    drawing.size = {22, 22};
    zentrova::ui::Path head;
    head.addEllipse({3, 3, 16, 16});
    drawing.fill(head, zentrova::ui::Color::white());
    zentrova::ui::qt::TrayIcon icon;
    icon.setImage(drawing);
    icon.setToolTip("anchor");
    icon.show();
    // The fixed work: one line shaped and painted each second.
    QTimer reference;
    QObject::connect(&reference, &QTimer::timeout, [] {
        QImage image(360, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.drawText(QRect(0, 0, 360, 24), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Zentrova · 今日 $0.42 · 1.2M tokens · 已同步 3 个"));
    });
    reference.start(1000);
    return application.exec();
}

/// The view builds the application has told so far (its "view built" lines).
std::size_t viewBuilds(const fs::path& log) {
    std::istringstream lines(textOf(log));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.rfind("zentrova: view built ", 0) == 0 ? 1 : 0;
    return count;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "bench_IdleCost: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--anchor") == 0)
        return runAnchor(argc, argv);

    int settleSeconds = 5;
    int measureSeconds = 5;
    fs::path application = fs::canonical("/proc/self/exe").parent_path().parent_path() / "app/zentrova";
    bool byThread = false;
    bool byMapping = false;
    bool fallbackWindow = false;
    std::optional<fs::path> callgrindProfile;
    const char* usage = "usage: bench_IdleCost [--settle s] [--measure s] [--app path] [--threads] [--maps] "
                        "[--window] [--callgrind file]";
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--threads" || flag == "--maps" || flag == "--window") {
            (flag == "--threads" ? byThread : flag == "--maps" ? byMapping : fallbackWindow) = true;
            --i;
            continue;
        }
        if (i + 1 >= argc)
            return fail(usage);
        if (flag == "--settle")
            settleSeconds = std::max(0, std::atoi(argv[i + 1]));
        else if (flag == "--measure")
            measureSeconds = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--app")
            application = argv[i + 1];
        else if (flag == "--callgrind")
            callgrindProfile = fs::absolute(argv[i + 1]);
        else
            return fail(usage);
    }
    if (!fs::exists(application))
        return fail("no application binary at " + application.string());
    // Under callgrind the application runs some fifty times slower, so its start gets longer.
    const auto startLimit = callgrindProfile ? 600s : 30s;
    std::string launcher;
    if (callgrindProfile) {
        fs::remove(*callgrindProfile);
        launcher = "valgrind --tool=callgrind --demangle=no --compress-strings=no --compress-pos=no "
                   "--callgrind-out-file='" +
                   callgrindProfile->string() + "' ";
    }

    // A test process of its own (private HOME, XDG folders and TMPDIR), which the application
    // inherits: only in that mode may it be pointed at the local relay, and it reaches loopback only.
    zentrova::testing::TestEnvironment::installProcessIsolation();
    try {
        zentrova::testing::XvfbDisplay display;
        zentrova::testing::FakeDesktopBus bus(true, fallbackWindow
                                                        ? zentrova::testing::FakeDesktopBus::Tray::none
                                                        : zentrova::testing::FakeDesktopBus::Tray::watcher);
        zentrova::testing::FakeLogind logind;
        zentrova::testing::LocalRelay relay;
        zentrova::testing::TempDir dir("idle-cost");

        // Signed in at the local relay in the user's own data home, which also runs the MCP server.
        const auto userHome = dir / "user";
        const auto home = userHome / ".zentrova";
        fs::create_directories(home);
        std::ofstream(home / "access.key")
            << R"({"token":"tok-idle","secret":"MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY="})";
        std::ofstream(home / "settings.json")
            << R"({"serverUrl":")" + relay.baseURL() + R"(","machineId":"m-idle"})";
        for (const char* name : {"access.key", "settings.json"})
            fs::permissions(home / name, fs::perms::owner_read | fs::perms::owner_write);
        const auto runtime = dir / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);

        // The application's defaults live in the sandbox named after its pid, so a shell writes them
        // (the price list at the local relay; the first-run guide done, as for anyone signed in) and
        // execs the application, which keeps that pid.
        const auto defaults = zentrova::platform::Json{
            {"usagePriceListURL", relay.baseURL() + "/prices.json"},
            {zentrova::app::OnboardingFlow::completedKey,
             true}}.dump();
        const auto start = dir / "start";
        writeStartScript(start, zentrova::domain::LegacyIdentityMigration::applicationDefaultsDomain,
                         defaults, launcher + "'" + application.string() + "'");

        auto env = currentEnvironment();
        env["DISPLAY"] = display.name();
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        env["QT_QPA_PLATFORM"] = "xcb";
        env["XDG_RUNTIME_DIR"] = runtime.string();
        env.erase("WAYLAND_DISPLAY");
        auto appEnv = env;
        appEnv["HOME"] = userHome.string();
        appEnv["ZENTROVA_HOME_DIR"] = "~/.zentrova";
        appEnv["ZENTROVA_SERVER"] = relay.baseURL();
        appEnv["ZENTROVA_LOG_VIEW_BUILDS"] = "1";

        Child app({start.string()}, appEnv, dir / "app.log");
        Child anchor({fs::canonical("/proc/self/exe").string(), "--anchor"}, env, dir / "anchor.log");
        if (!fallbackWindow && !waitFor(startLimit, [&] { return bus.registeredItems().size() >= 2; }))
            return fail("the tray did not see both items in time:\n" + textOf(dir / "app.log") +
                        textOf(dir / "anchor.log"));
        if (!waitFor(2 * startLimit, [&] { return fs::exists(home / "daemon.state.json"); }))
            return fail("the application started no daemon in time:\n" + textOf(dir / "app.log"));
        // The application is a test process: its launch log lies in its sandbox, named after its pid
        // (the start script execs it).
        const auto launchLog = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                               ("zentrova-test-home-" + std::to_string(app.pid())) /
                               ".local/state/Zentrova/logs/launch.log";
        if (fallbackWindow && !waitFor(startLimit, [&] {
                return textOf(launchLog).find("launch: fallback window shown") != std::string::npos;
            }))
            return fail("the application showed no fallback window in time:\n" + textOf(dir / "app.log"));
        std::this_thread::sleep_for(std::chrono::seconds(settleSeconds));
        if (callgrindProfile) {
            std::this_thread::sleep_for(std::chrono::seconds(measureSeconds));
            app.stop(300s);
            anchor.stop();
            // callgrind opens the file at the start and fills it only when the application ends.
            std::error_code sizeError;
            if (fs::file_size(*callgrindProfile, sizeError) == 0 || sizeError)
                return fail("callgrind wrote no profile:\n" + textOf(dir / "app.log"));
            std::printf("callgrind profile of the start and %d s idle written to %s\n",
                        settleSeconds + measureSeconds, callgrindProfile->c_str());
            return 0;
        }

        const auto appPid = processNamed(app.pid(), "zentrova");
        if (!appPid || !app.running() || !anchor.running())
            return fail("a process ended before the measurement:\n" + textOf(dir / "app.log"));
        const pid_t measured[2] = {*appPid, anchor.pid()};
        Window windows[2];
        for (int k = 0; k < 2; ++k) {
            const auto reading = readProcess(measured[k]);
            if (!reading)
                return fail("cannot read /proc for " + std::to_string(measured[k]));
            windows[k].first = *reading;
            windows[k].noteResident(*reading);
        }
        const auto buildsBefore = viewBuilds(dir / "app.log");
        const auto began = std::chrono::steady_clock::now();
        for (int s = 0; s < measureSeconds; ++s) {
            std::this_thread::sleep_for(1s);
            for (int k = 0; k < 2; ++k)
                if (const auto reading = readProcess(measured[k])) {
                    windows[k].last = *reading;
                    windows[k].noteResident(*reading);
                } else {
                    return fail("a process ended during the measurement:\n" + textOf(dir / "app.log"));
                }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const auto builds = viewBuilds(dir / "app.log") - buildsBefore;
        for (auto& w : windows)
            w.seconds = seconds;

        const auto& a = windows[0];
        const auto& b = windows[1];
        std::printf("Idle cost over %.1f s after %d s settled: signed in at the local relay, no sessions, "
                    "under Xvfb %s (the daemon apart)\n",
                    seconds, settleSeconds,
                    fallbackWindow ? "without a tray, the fallback window open" : "with a tray");
        std::printf("%-44s %9s %9s %12s %16s %12s %8s\n", "process", "CPU %", "run %", "RSS max MB",
                    "(anon + file)", "wakeups/s", "threads");
        const auto row = [](const char* name, const Window& w) {
            char parts[48];
            std::snprintf(parts, sizeof parts, "(%.1f + %.1f)", w.anonymousAtHighest, w.fileAtHighest);
            std::printf("%-44s %9.3f %9.4f %12.1f %16s %12.1f %8d\n", name, w.cpuPercent(), w.runPercent(),
                        w.highestRss, parts, w.wakeupsPerSecond(), w.last.threads);
        };
        row("tray icon, a line drawn each second (anchor)", b);
        row("zentrova", a);
        // An anchor that used no measurable time (a clock tick is 10 ms) has no ratio.
        const auto ratio = [](double x, double y) {
            char text[32] = "n/a";
            if (y > 0)
                std::snprintf(text, sizeof text, "%.2f", x / y);
            return std::string(text);
        };
        if (byThread) {
            // Where the wake-ups come from: each thread that woke in the window, busiest first.
            std::vector<std::pair<double, std::string>> rows;
            for (const auto& [id, entry] : a.last.byThread) {
                const auto before = a.first.byThread.find(id);
                const long long was = before == a.first.byThread.end() ? 0 : before->second.second;
                if (entry.second > was)
                    rows.emplace_back(static_cast<double>(entry.second - was) / seconds,
                                      entry.first + " (" + id + ")");
            }
            std::sort(rows.rbegin(), rows.rend());
            for (const auto& [rate, name] : rows)
                std::printf("  zentrova thread %-32s %8.2f wakeups/s\n", name.c_str(), rate);
        }
        if (byMapping) {
            printMappings("zentrova", measured[0]);
            printMappings("anchor", measured[1]);
        }
        std::printf("zentrova view builds: %zu in the window (%.2f a minute)\n", builds,
                    static_cast<double>(builds) * 60 / seconds);
        std::printf("x anchor: CPU %s (run time %s), RSS %s, wakeups %s\n",
                    ratio(a.cpuPercent(), b.cpuPercent()).c_str(),
                    ratio(a.runPercent(), b.runPercent()).c_str(), ratio(a.highestRss, b.highestRss).c_str(),
                    ratio(a.wakeupsPerSecond(), b.wakeupsPerSecond()).c_str());
        std::printf("limits: RSS at most %.0f MB (%s), CPU at most %.1f %% (%s)%s\n", rssLimitMegabytes,
                    a.highestRss <= rssLimitMegabytes ? "met" : "not met", cpuLimitPercent,
                    a.cpuPercent() <= cpuLimitPercent ? "met" : "not met",
                    settleSeconds < 30 || measureSeconds < 60 ? "; a short run: use --settle 30 --measure 60"
                                                              : "");
        std::fflush(stdout);
        app.stop();
        anchor.stop();
        return 0;
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}
