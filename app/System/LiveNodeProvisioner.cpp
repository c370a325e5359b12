/*
 * Installs Node.js for the current user, either by running the Homebrew command through the runner
 * or by placing a release under the home folder's `.local`. The second route downloads the
 * checksum list, picks a package from it, fetches and hashes the tarball in a private temporary
 * folder, unpacks and links it on the blocking pool, then polls until the lookup finds `node`.
 * Progress and most failures reach the user as lines through `onLine`, while the result itself is
 * only true or false. Cancellation leaves the download as an exception but ends the polling with
 * false.
 */
#include "app/System/LiveNodeProvisioner.hpp"

#include "app/Agents/AgentText.hpp"
#include "app/Agents/InstalledCommand.hpp"
#include "app/Agents/ToolEnvironment.hpp"
#include "app/System/NodeChecksumList.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "platform/crypto/Digest.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/text/Text.hpp"

#include <boost/asio/this_coro.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using platform::Async;

namespace {

// Two lowercase digits a byte, high half first, so 10 becomes "0a". The result is compared as
// plain text with the listed hash, so the letter case matters.
std::string hex(const std::array<std::uint8_t, 32>& digest) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : digest) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// `mkdtemp` writes the chosen name over the X's, hence the writable, null-terminated copy of the
// pattern. It creates the folder with access for its owner only; whoever receives the path has to
// remove it.
std::optional<fs::path> privateFolder() {
    std::string pattern = (fs::temp_directory_path() / "zentrova-node-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        return std::nullopt;
    return fs::path(buffer.data());
}

// `O_EXCL` refuses a name that already exists, even as a symbolic link. A single `write` may take
// only part of the bytes, so the loop resumes at `done`. The result of `close` counts too, since
// some file systems report a write error only there. A partial file stays behind on failure: the
// caller removes the folder.
bool writePrivate(const fs::path& file, const std::string& bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

} // namespace

LiveNodeProvisioner::LiveNodeProvisioner(std::shared_ptr<InstallProcessRunning> runner,
                                         std::shared_ptr<InstallProbing> probe, std::chrono::seconds wait,
                                         Options options)
    : runner_(std::move(runner))
    , probe_(std::move(probe))
    , wait_(wait)
    , options_(std::move(options)) {
    if (!options_.session)
        options_.session = std::make_shared<platform::SystemHttpSession>();
    if (options_.sleeper == nullptr)
        throw std::invalid_argument("LiveNodeProvisioner: no sleeper");
    // The default lookup drops the caches before each search, so that a `node` placed since the
    // previous poll can be noticed.
    if (!options_.nodeFound)
        options_.nodeFound = [] {
            InstalledCommand::invalidateCaches();
            return InstalledCommand::findForEnvironmentCheck("node").has_value();
        };
}

std::string LiveNodeProvisioner::releaseDirectory() const {
    auto site = options_.site;
    while (!site.empty() && site.back() == '/')
        site.pop_back();
    return site + "/dist/latest-v24.x/";
}

std::string LiveNodeProvisioner::siteHost() const {
    auto url = platform::Url::parse(options_.site);
    return url ? url->host : options_.site;
}

Async<bool> LiveNodeProvisioner::install(kit::NodeInstallMethod method,
                                         std::function<void(const std::string&)> onLine) {
    if (method == kit::NodeInstallMethod::homebrew)
        return installWithHomebrew(std::move(onLine));
    return installPackage(std::move(onLine));
}

Async<bool> LiveNodeProvisioner::installWithHomebrew(std::function<void(const std::string&)> onLine) {
    auto environment = ToolEnvironment::augmentedEnvironment();
    environment["NONINTERACTIVE"] = "1";
    onLine("$ brew install node");
    auto run = runner_->run("brew install node", environment, onLine);
    auto result = co_await std::move(run);
    co_return result.exitCode == 0 && !result.launchError;
}

// On success the tarball's parent is the private folder, and its removal passes to the caller.
// After a failed write or a hash mismatch the folder is removed here, so an empty result leaves
// nothing to clean up.
Async<std::optional<fs::path>>
LiveNodeProvisioner::downloadPackage(std::function<void(const std::string&)> onLine) {
    const auto readFailure = AgentText::format("无法从 %@ 读取安装包信息", {siteHost()});
    auto listURL = platform::Url::parse(releaseDirectory() + "SHASUMS256.txt");
    if (!listURL) {
        onLine(readFailure);
        co_return std::nullopt;
    }
    std::string list;
    try {
        auto request = kit::PeltoAPI::exchangeRequest("GET", *listURL, std::chrono::seconds(60));
        auto fetch = kit::PeltoAPI::exchange(std::move(request), options_.session);
        list = (co_await std::move(fetch)).body;
    } catch (const platform::CancellationError&) {
        // Passed on, so that a cancelled install isn't reported to the user as an unreadable list.
        throw;
    } catch (const std::exception&) {
        onLine(readFailure);
        co_return std::nullopt;
    }
    auto entry = platform::text::isValidUTF8(list) ? NodeChecksumList::packageName(list) : std::nullopt;
    auto packageURL = entry ? platform::Url::parse(releaseDirectory() + entry->name) : std::nullopt;
    if (!entry || !packageURL) {
        onLine(readFailure);
        co_return std::nullopt;
    }
    onLine(AgentText::format("下载 %@", {entry->name}));
    std::string bytes;
    try {
        auto request = kit::PeltoAPI::exchangeRequest("GET", *packageURL, {});
        // The tarball takes the time its size takes: only the session's own idle limit applies.
        request.timeoutInterval.reset();
        auto fetch = kit::PeltoAPI::exchange(std::move(request), options_.session);
        auto response = co_await std::move(fetch);
        // An error answer such as 404 also has a body; throwing here sends it to the handler below
        // before it can be taken for a package.
        if (response.status < 200 || response.status >= 300)
            throw std::runtime_error("status " + std::to_string(response.status));
        bytes = std::move(response.body);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        onLine(AgentText::tr("下载失败"));
        co_return std::nullopt;
    }
    // The download lands in a folder only this user can enter, under a name no one else chose.
    auto folder = privateFolder();
    if (!folder)
        co_return std::nullopt;
    auto destination = *folder / entry->name;
    if (!writePrivate(destination, bytes)) {
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
        co_return std::nullopt;
    }
    // Hashes the bytes still in memory, the same ones just written. Nothing is unpacked before
    // they match the list.
    auto digest = hex(platform::Digest::sha256(std::string_view(bytes)));
    if (digest != entry->hash) {
        onLine(AgentText::tr("安装包校验失败，已丢弃"));
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
        co_return std::nullopt;
    }
    onLine(AgentText::tr("校验通过"));
    co_return destination;
}

// Blocks for as long as `tar` runs, up to 300 seconds, so it belongs on the blocking pool. The
// release is unpacked beside the tarball and checked for `bin/node` before anything under `.local`
// is touched.
bool LiveNodeProvisioner::unpack(const fs::path& tarball,
                                 const std::function<void(const std::string&)>& onLine) {
    const fs::path folder = tarball.parent_path();
    const fs::path unpacked = folder / "unpacked";
    std::error_code ec;
    fs::create_directory(unpacked, ec);
    if (ec)
        return false;
    auto outcome = platform::BoundedCommandProcess::run(
        "/usr/bin/tar",
        {"-xJf", tarball.string(), "-C", unpacked.string(), "--no-same-owner", "--no-same-permissions"},
        std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}}, std::chrono::seconds(300));
    if (outcome.exitCode != 0 || outcome.timedOut) {
        if (!outcome.standardError.empty())
            onLine(platform::text::trim(outcome.standardError, platform::text::isWhiteSpace));
        return false;
    }
    // Relies on the name ending in ".tar.xz": "node-x.tar.xz" has 13 characters, loses 7 and
    // leaves "node-x". The archive's top folder must bear that same name.
    std::string name = tarball.filename().string();
    name = name.substr(0, name.size() - std::string(".tar.xz").size());
    const fs::path release = unpacked / name;
    if (!fs::is_regular_file(release / "bin" / "node", ec))
        return false;
    const fs::path local =
        fs::path(options_.home ? *options_.home : domain::FileLocationGuard::homePath()) / ".local";
    const fs::path target = local / name;
    fs::create_directories(local / "bin", ec);
    if (ec)
        return false;
    onLine(AgentText::format("安装 Node.js 到 %@", {target.string()}));
    // A folder already there for this release is kept as it is, and only the links are made again.
    if (!fs::exists(target, ec)) {
        fs::rename(release, target, ec);
        if (ec) {
            // Another file system: copy, then the private folder goes with the caller's clean-up.
            fs::copy(release, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
            if (ec)
                return false;
        }
    }
    for (const char* tool : {"node", "npm", "npx"}) {
        auto link = local / "bin" / tool;
        if (!fs::exists(target / "bin" / tool, ec))
            continue;
        // A symbolic link can't be created over an existing name, so the new one is made under a
        // temporary name and renamed over the old. The rename replaces the link in one step,
        // leaving no moment without the command. The removal first clears a leftover from an
        // interrupted run.
        auto temporary = local / "bin" / ("." + std::string(tool) + ".zentrova-link");
        fs::remove(temporary, ec);
        fs::create_symlink(target / "bin" / tool, temporary, ec);
        if (ec)
            return false;
        fs::rename(temporary, link, ec);
        if (ec)
            return false;
    }
    return true;
}

Async<bool> LiveNodeProvisioner::installPackage(std::function<void(const std::string&)> onLine) {
    auto download = downloadPackage(onLine);
    auto tarball = co_await std::move(download);
    if (!tarball)
        co_return false;
    bool placed = false;
    // `onLine` is called from the blocking pool during this step.
    std::function<void()> work = [&] { placed = unpack(*tarball, onLine); };
    co_await platform::Runtime::runBlocking(std::move(work));
    std::error_code ignored;
    // Runs whether or not the release was placed, and takes the tarball and whatever remains
    // unpacked with it.
    fs::remove_all(tarball->parent_path(), ignored);
    if (!placed)
        co_return false;
    // The division drops the remainder: a wait of 10 s at a 3 s interval gives 3 lookups, and a
    // wait shorter than the interval gives none. Time spent in the lookups comes on top of the
    // wait.
    for (std::int64_t poll = 0; poll < wait_ / pollInterval; ++poll) {
        auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none)
            co_return false;
        // The lookup may run the login shell and npm; it runs off the caller's strand.
        bool found = false;
        std::function<void()> looking = [&found, &nodeFound = options_.nodeFound] { found = nodeFound(); };
        co_await platform::Runtime::runBlocking(std::move(looking));
        if (found)
            co_return true;
        try {
            auto sleep = options_.sleeper->sleep(pollInterval);
            co_await std::move(sleep);
        } catch (const platform::CancellationError&) {
            // Cancelled: the check at the top of the loop ends it.
        } catch (const boost::system::system_error&) {
            // A wait cut short only polls sooner.
        }
    }
    // The release stays installed even though no lookup found it in time.
    co_return false;
}

} // namespace zentrova::app
