// The login item as an autostart entry: its text and quoting, owner-only atomic writes, the status it
// reads back, and that a test process writes only into its sandbox.

#include "app/System/LoginItemManager.hpp"

#include "app/Localization/AppResources.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace zentrova;
using namespace zentrova::app;
namespace fs = std::filesystem;

namespace {

// Runs a login item manager's coroutine calls and compares the status they return with the desktop
// entry left on disk. A test builds a manager for a folder and an executable path, and runToStatus
// turns one setEnabled or status call into a plain value by running it to completion on the test's
// queue. Where entries are written, later steps see what earlier ones left, so the order of
// enabling, disabling and hand-written files matters. The quoting and equality tests work on plain
// values and need no queue.
LoginItemStatus runToStatus(platform::MainQueue& queue, LoginItemManaging& manager,
                            std::optional<bool> enable) {
    LoginItemStatus status;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        if (enable) {
            auto setting = manager.setEnabled(*enable);
            status = co_await std::move(setting);
        } else {
            auto reading = manager.status();
            status = co_await std::move(reading);
        }
    });
    return status;
}

TEST(LoginItemManagerTest, EnableWritesAnOwnerOnlyEntryForThisExecutableAndDisableRemovesIt) {
    platform::MainQueue queue;
    zentrova::testing::TempDir dir("autostart");
    LoginItemManager manager(dir / "autostart", "/opt/Zentrova Beta/bin/zentrova");
    // Nothing has been written yet: a missing entry counts as switched off, not as an error.
    EXPECT_EQ(runToStatus(queue, manager, std::nullopt), LoginItemStatus::disabled());

    EXPECT_EQ(runToStatus(queue, manager, true), LoginItemStatus::enabled());
    const auto entry = dir / "autostart" / "zentrova.desktop";
    std::ifstream in(entry);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "[Desktop Entry]\nType=Application\nName=Zentrova\nExec=\"/opt/Zentrova Beta/bin/zentrova\"\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    struct stat info {};
    ASSERT_EQ(::stat(entry.c_str(), &info), 0);
    // The mask drops the file type bits. 0600 leaves read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Written through a temporary file that is gone afterwards.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "autostart"), fs::directory_iterator()), 1);

    EXPECT_EQ(runToStatus(queue, manager, true), LoginItemStatus::enabled());
    EXPECT_EQ(runToStatus(queue, manager, false), LoginItemStatus::disabled());
    EXPECT_FALSE(fs::exists(entry));
    // The entry is already gone here, so disabling again must report the same state instead of a
    // failure.
    EXPECT_EQ(runToStatus(queue, manager, false), LoginItemStatus::disabled());

    // Switched off in the desktop's settings, the entry stays but does not start anything.
    dir.write("autostart/zentrova.desktop", "[Desktop Entry]\nExec=zentrova\nHidden=true\n");
    EXPECT_EQ(runToStatus(queue, manager, std::nullopt), LoginItemStatus::disabled());

    // Without an executable path there is nothing to start, so enabling must give unavailable.
    // Comparing just the kind leaves the message open.
    LoginItemManager nowhere(dir / "autostart", std::nullopt);
    EXPECT_EQ(runToStatus(queue, nowhere, true).kind, LoginItemStatus::Kind::unavailable);
}

TEST(LoginItemManagerTest, TheEntrysStateAsTheDesktopReadsIt) {
    platform::MainQueue queue;
    zentrova::testing::TempDir dir("autostart-states");
    LoginItemManager manager(dir / "autostart", "/usr/bin/zentrova");
    const auto unknown = LoginItemStatus::unavailable(AppResources::tr(LoginItemManager::unknownStatusText));
    // Keys count only inside the [Desktop Entry] group: Hidden=true under the action group leaves
    // the entry enabled. Comment lines and spaces round the equals sign are accepted. A missing
    // group header, a line without a key, a byte that is not valid UTF-8 and an empty file give
    // the unknown status.
    const std::vector<std::pair<std::string, LoginItemStatus>> cases{
        {"[Desktop Entry]\nExec=zentrova\n", LoginItemStatus::enabled()},
        {"# mine\n[Desktop Entry]\nHidden = true\n", LoginItemStatus::disabled()},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", LoginItemStatus::disabled()},
        {"[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled()},
        {"[Desktop Entry]\nExec=zentrova\n[Desktop Action quit]\nHidden=true\n", LoginItemStatus::enabled()},
        {"Exec=zentrova\n", unknown},
        {"[Desktop Entry]\nnot a key line\n", unknown},
        {"[Desktop Entry]\nName=Zentr\xff\n", unknown},
        {"", unknown},
    };
    for (const auto& [text, status] : cases) {
        // The one manager reads the same path again for each case, so a status remembered from the
        // case before would fail the comparison.
        dir.write("autostart/zentrova.desktop", text);
        EXPECT_EQ(runToStatus(queue, manager, std::nullopt), status) << text;
    }
}

TEST(LoginItemManagerTest, ExecQuotesThePathAsOneArgument) {
    struct Case {
        std::string path;
        std::string exec;
    };
    // Two layers of escaping add up. A quote, dollar sign or backtick gets one backslash from the
    // Exec quoting, which the entry's string escaping doubles; a backslash becomes two and then
    // four. A percent sign is doubled because a single one starts a field code, and a line break
    // turns into a backslash and the letter n.
    const Case cases[] = {
        {"/usr/bin/zentrova", R"("/usr/bin/zentrova")"},
        {"/opt/a b/z", R"("/opt/a b/z")"},
        {R"(/opt/"q"/z)", R"("/opt/\\"q\\"/z")"},
        {"/opt/$HOME/`x`/z", R"("/opt/\\$HOME/\\`x\\`/z")"},
        {R"(/opt/back\slash)", R"("/opt/back\\\\slash")"},
        {"/opt/100%/z", R"("/opt/100%%/z")"},
        {"/opt/line\nbreak", R"("/opt/line\nbreak")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginItemManager::execValue(c.path), c.exec) << c.path;
}

TEST(LoginItemManagerTest, ATestProcessRegistersOnlyInsideItsSandbox) {
    platform::MainQueue queue;
    LoginItemManager standard;
    EXPECT_EQ(standard.entryPath().parent_path(),
              domain::FileLocationGuard::homeURLForDefaults() / ".config/autostart");

    // Pointed at the user's own autostart folder, it refuses and writes nothing.
    const auto real = fs::path(domain::FileLocationGuard::realHome()) / ".config/autostart";
    // The account running the test may already have a real entry, so the check is that its
    // presence does not change, not that it is absent.
    const bool existed = fs::exists(real / LoginItemManager::entryName);
    LoginItemManager misdirected(real, "/usr/bin/zentrova");
    EXPECT_EQ(runToStatus(queue, misdirected, true).kind, LoginItemStatus::Kind::unavailable);
    EXPECT_EQ(fs::exists(real / LoginItemManager::entryName), existed);
}

// Equality covers the message as well as the kind; the unknown cases above depend on that to tell
// one unavailable reason from another.
TEST(LoginItemStatusTest, UnavailableEqualsOnlyTheSameMessage) {
    EXPECT_EQ(LoginItemStatus::unavailable("a"), LoginItemStatus::unavailable("a"));
    EXPECT_NE(LoginItemStatus::unavailable("a"), LoginItemStatus::unavailable("b"));
    EXPECT_NE(LoginItemStatus::unavailable(""), LoginItemStatus::disabled());
    EXPECT_NE(LoginItemStatus::enabled(), LoginItemStatus::requiresApproval());
}

} // namespace
