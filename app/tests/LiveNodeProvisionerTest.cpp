// Node.js provisioning: the checksum list, the download from a local server (missing list, server
// error, closed port, a digest that does not match) and the verified tarball placed under ~/.local;
// Homebrew through the install runner.

#include "app/System/LiveNodeProvisioner.hpp"

#include "app/System/NodeChecksumList.hpp"
#include "app/tests/AgentInstallerFakes.hpp"
#include "app/tests/AgentsTestSupport.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/crypto/Digest.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/LocalHttpServer.hpp"
#include "testing/ScriptedHttpSession.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
namespace fs = std::filesystem;
using Route = zentrova::testing::LocalHttpServer::Route;

namespace {

// Gives the digest as hexadecimal text, the form in which a line of the checksum list carries it.
std::string sha256Hex(const std::string& bytes) {
    auto d = platform::Digest::sha256(std::string_view(bytes));
    return platform::Hex::encode(platform::ByteView(d.data(), d.size()));
}

/// A release tarball with bin/node, bin/npm and bin/npx.
std::string makeTarball(const zentrova::testing::TempDir& dir, const std::string& name) {
    // Small shell scripts stand in for the real programs, which keeps the archive small and its
    // files executable.
    writeExecutable(dir / ("src/" + name + "/bin/node"), "#!/bin/sh\necho v24.1.0\n");
    writeExecutable(dir / ("src/" + name + "/bin/npm"), "#!/bin/sh\necho 11.0.0\n");
    writeExecutable(dir / ("src/" + name + "/bin/npx"), "#!/bin/sh\n");
    // The -C option makes the release name the top folder of the archive, as in
    // node-v24.1.0-linux-x64/bin/node, and the single quotes protect paths that contain spaces.
    std::string command = "tar -cJf '" + (dir / "release.tar.xz").string() + "' -C '" +
                          (dir / "src").string() + "' '" + name + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir / "release.tar.xz", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Collects the progress lines of one installation. The lock lets the callback run on another
// thread; the tests read the lines without it, but only after the installation has been awaited.
// The callback keeps a pointer to this object, which must therefore outlive the installation.
struct Provisioning {
    std::vector<std::string> lines;
    std::mutex mutex;
    std::function<void(const std::string&)> onLine() {
        return [this](const std::string& l) {
            std::lock_guard lock(mutex);
            lines.push_back(l);
        };
    }
};

} // namespace

TEST(LiveNodeProvisionerTest, ChecksumListEntries) {
    const std::string tarball = "node-v24.1.0-linux-x64.tar.xz";
    struct Case {
        std::string list;
        std::optional<NodeChecksumList::Entry> entry;
    };
    // The first fitting line wins, so "bb" is returned and the later "cc" is not. Other platforms
    // are skipped, and several spaces between digest and name are accepted. A name with spaces in
    // it is passed over, and a carriage return at the line end counts as part of the name, so that
    // line does not fit. The last two cases are refused for the double dot and the percent sign.
    const std::vector<Case> cases{
        {"aa  node-v24.1.0-darwin-arm64.tar.gz\nbb  " + tarball + "\ncc  node-v24.1.0-linux-x64.tar.xz\n",
         NodeChecksumList::Entry{"bb", tarball}},
        {"dd node v24 linux-x64.tar.xz\nee     " + tarball + "\n", NodeChecksumList::Entry{"ee", tarball}},
        {"ff  " + tarball + "\r\n", std::nullopt},
        {"gg  node-v24.1.0-linux-arm64.tar.xz\n", std::nullopt},
        {"", std::nullopt},
        // A name that is not one plain file name is passed over: it would become a path in the private
        // folder and a part of the download address.
        {"hh  node-v24/../../../.bashrc-linux-x64.tar.xz\nii  " + tarball + "\n",
         NodeChecksumList::Entry{"ii", tarball}},
        {"jj  node-v24..-linux-x64.tar.xz\n", std::nullopt},
        {"kk  node-v24%2f-linux-x64.tar.xz\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NodeChecksumList::packageName(c.list), c.entry) << c.list;
    // The second argument replaces the default ending, and again the first of two fitting lines is
    // taken.
    EXPECT_EQ(NodeChecksumList::packageName("11  node-v24.1.0.pkg\n22  node-v24.2.0.pkg\n", ".pkg"),
              (NodeChecksumList::Entry{"11", "node-v24.1.0.pkg"}));
}

TEST(LiveNodeProvisionerTest, TheVerifiedTarballLandsUnderLocal) {
    TemporaryHome home;
    zentrova::testing::TempDir work;
    zentrova::testing::LocalHttpServer server;
    const std::string name = "node-v24.1.0-linux-x64";
    auto bytes = makeTarball(work, name);
    // The fitting line comes second, after a package for another system, so the installer has to
    // search the list and use the digest from the matching line.
    server.route("/dist/latest-v24.x/SHASUMS256.txt",
                 {200, "00  node-v24.1.0.pkg\n" + sha256Hex(bytes) + "  " + name + ".tar.xz\n"});
    server.route("/dist/latest-v24.x/" + name + ".tar.xz", {200, bytes});

    LiveNodeProvisioner::Options options;
    // Site and home are both redirected, so the test neither contacts the real download site nor
    // writes into the real home folder.
    options.site = server.baseURL();
    options.home = home.path();
    options.sleeper = &platform::SystemSleeper::shared();
    auto runner = std::make_shared<FakeInstallRunner>();
    LiveNodeProvisioner provisioner(runner, std::make_shared<FakeInstallProbe>(), std::chrono::seconds(600),
                                    options);
    Provisioning p;
    EXPECT_TRUE(awaitReal(provisioner.install(kit::NodeInstallMethod::officialPackage, p.onLine())));
    EXPECT_EQ(p.lines.front(), F("下载 %@", {name + ".tar.xz"}));
    EXPECT_NE(std::find(p.lines.begin(), p.lines.end(), T("校验通过")), p.lines.end());
    auto node = home.dir.path() / ".local/bin/node";
    // The release keeps its own folder under .local, and bin holds only links into it. The link
    // target is the full path inside the home folder.
    ASSERT_TRUE(fs::is_symlink(node));
    EXPECT_EQ(fs::read_symlink(node), home.dir.path() / ".local" / name / "bin/node");
    EXPECT_TRUE(fs::exists(home.dir.path() / ".local/bin/npm"));
    // ~/.local/bin is one of the tool folders, so the next lookup sees it.
    auto tools = InstalledCommand::toolDirectories(home.path());
    EXPECT_NE(std::find(tools.begin(), tools.end(), (home.dir.path() / ".local/bin").string()), tools.end());
    EXPECT_TRUE(InstalledCommand::isUsableExecutable(node.string()));
    // The official package is downloaded and unpacked without the install runner, which serves the
    // Homebrew method.
    EXPECT_TRUE(runner->calls.empty());
    // Nothing of the download is left in the temporary folder.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_EQ(entry.path().filename().string().rfind("zentrova-node-", 0), std::string::npos)
            << entry.path();
}

TEST(LiveNodeProvisionerTest, DownloadFailures) {
    const std::string name = "node-v24.1.0-linux-x64.tar.xz";
    struct Case {
        std::string label;
        std::optional<Route> list;
        std::optional<Route> tarball;
        bool closedPort;
        std::string lastLine;
    };
    // The first three cases fail before a tarball can be chosen, and their message names the host
    // without its port. In the fourth the list is usable but the tarball is not there, so the
    // download error comes before any digest is compared. The last two get a tarball whose digest
    // cannot match: 64 letters have the right length but the wrong value, and "UPPER" is no
    // SHA-256 digest at all, yet both end with the same message.
    const std::vector<Case> cases{
        {"list missing (404)", Route{404, "nope"}, std::nullopt, false,
         F("无法从 %@ 读取安装包信息", {"127.0.0.1"})},
        {"server error", Route{500, "oops"}, std::nullopt, false,
         F("无法从 %@ 读取安装包信息", {"127.0.0.1"})},
        {"closed port", std::nullopt, std::nullopt, true, F("无法从 %@ 读取安装包信息", {"127.0.0.1"})},
        {"tarball missing", Route{200, "ab  " + name + "\n"}, Route{404, ""}, false, T("下载失败")},
        {"digest differs", Route{200, std::string(64, 'a') + "  " + name + "\n"}, Route{200, "tampered"},
         false, T("安装包校验失败，已丢弃")},
        {"upper-case digest", Route{200, "UPPER  " + name + "\n"}, Route{200, "x"}, false,
         T("安装包校验失败，已丢弃")},
    };
    for (const auto& c : cases) {
        TemporaryHome home;
        zentrova::testing::LocalHttpServer server;
        if (c.list)
            server.route("/dist/latest-v24.x/SHASUMS256.txt", *c.list);
        if (c.tarball)
            server.route("/dist/latest-v24.x/" + name, *c.tarball);
        LiveNodeProvisioner::Options options;
        // The address names a port on which nothing listens, so the connection itself fails and no
        // HTTP status is received.
        options.site = c.closedPort ? "http://127.0.0.1:" +
                                          std::to_string(zentrova::testing::LocalHttpServer::closedPort())
                                    : server.baseURL();
        options.home = home.path();
        options.sleeper = &platform::SystemSleeper::shared();
        LiveNodeProvisioner provisioner(std::make_shared<FakeInstallRunner>(),
                                        std::make_shared<FakeInstallProbe>(), std::chrono::seconds(600),
                                        options);
        Provisioning p;
        EXPECT_FALSE(awaitReal(provisioner.install(kit::NodeInstallMethod::officialPackage, p.onLine())))
            << c.label;
        ASSERT_FALSE(p.lines.empty()) << c.label;
        // The last line is the one that gives the reason, so it is compared exactly; earlier
        // progress lines may differ from case to case.
        EXPECT_EQ(p.lines.back(), c.lastLine) << c.label;
        // No failure may leave a node command behind, not even one that comes after the tarball
        // has arrived.
        EXPECT_FALSE(fs::exists(home.dir.path() / ".local/bin/node")) << c.label;
    }
}

TEST(LiveNodeProvisionerTest, BothDownloadsGoThroughTheOneRequestPath) {
    TemporaryHome home;
    const std::string name = "node-v24.1.0-linux-x64.tar.xz";
    auto session = std::make_shared<zentrova::testing::ScriptedHttpSession>();
    // The replies are used in the order they are queued: the list for the first request, the
    // tarball for the second.
    session->answer(200, std::string(64, 'a') + "  " + name + "\n");
    session->answer(200, "tampered");
    LiveNodeProvisioner::Options options;
    // The slash at the end must not be doubled: the first address expected below has a single one
    // before "dist".
    options.site = "https://downloads.example/";
    options.session = session;
    options.home = home.path();
    options.sleeper = &platform::SystemSleeper::shared();
    LiveNodeProvisioner provisioner(std::make_shared<FakeInstallRunner>(),
                                    std::make_shared<FakeInstallProbe>(), std::chrono::seconds(600), options);
    Provisioning p;
    EXPECT_FALSE(awaitReal(provisioner.install(kit::NodeInstallMethod::officialPackage, p.onLine())));
    auto requests = session->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url.string(), "https://downloads.example/dist/latest-v24.x/SHASUMS256.txt");
    EXPECT_EQ(requests[1].url.string(), "https://downloads.example/dist/latest-v24.x/" + name);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers.value("X-Pelto-Client"), std::string(kit::PeltoAPI::clientHeader));
        // The download site must not be sent any credentials.
        EXPECT_EQ(request.headers.value("Authorization"), std::nullopt);
    }
    // The list has its minute; the tarball only the session's own idle limit.
    EXPECT_EQ(requests[0].timeoutInterval, std::chrono::duration<double>(60));
    EXPECT_EQ(requests[1].timeoutInterval, std::nullopt);
    EXPECT_EQ(p.lines.back(), T("安装包校验失败，已丢弃"));
}

TEST(LiveNodeProvisionerTest, HomebrewRunsThroughTheInstallRunner) {
    // Runs the same installation once with success and once with failure; the exit code of brew
    // alone decides the result.
    for (int exitCode : {0, 1}) {
        auto runner = std::make_shared<FakeInstallRunner>();
        // The script is looked up by the whole command line, and the output line and exit code are
        // what the fake then reports.
        runner->scripts["brew install node"] = {{"==> Pouring node"}, exitCode};
        LiveNodeProvisioner::Options options;
        options.sleeper = &platform::SystemSleeper::shared();
        LiveNodeProvisioner provisioner(runner, std::make_shared<FakeInstallProbe>(),
                                        std::chrono::seconds(600), options);
        Provisioning p;
        EXPECT_EQ(awaitReal(provisioner.install(kit::NodeInstallMethod::homebrew, p.onLine())),
                  exitCode == 0);
        // The command is shown first with a dollar sign, then its output. Both lines are expected
        // for exit code 1 too, so a failed run still shows what happened.
        EXPECT_EQ(p.lines, (std::vector<std::string>{"$ brew install node", "==> Pouring node"}));
        ASSERT_EQ(runner->calls.size(), 1u);
        EXPECT_EQ(runner->calls[0].environment.at("NONINTERACTIVE"), "1");
    }
}
