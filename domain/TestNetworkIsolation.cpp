#include "domain/TestNetworkIsolation.hpp"

#include "platform/http/HttpSession.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace zentrova::domain {

namespace {

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string processName() {
    std::string name = readFile("/proc/self/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
        name.pop_back();
    return name.empty() ? "process" : name;
}

bool isOctet(const std::string& piece) {
    if (piece.empty() || piece.size() > 3)
        return false;
    if (!std::all_of(piece.begin(), piece.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    int value = std::stoi(piece);
    return value <= 255 && std::to_string(value) == piece;
}

} // namespace

// The request guard of every HTTP session in the process, whoever made the session, in place before
// main runs. It decides per request, so a process that its main marks as a test process later is
// still guarded. The domain's link interface names this symbol, so every program that links the
// domain carries it.
extern "C" const bool zentrova_request_guard_installed = [] {
    platform::HttpSession::setRequestGuard(
        [](const platform::Url& url) { TestNetworkIsolation::assertAllowed(url); });
    return true;
}();

bool TestNetworkIsolation::detect(const char* testProcessVariable, const std::string& commandLine) {
    if (testProcessVariable != nullptr && std::string_view(testProcessVariable) == "1")
        return true;
    // /proc/self/cmdline separates arguments with NUL bytes.
    std::string_view rest(commandLine);
    while (!rest.empty()) {
        auto end = rest.find('\0');
        if (rest.substr(0, end) == launchArgument)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

bool TestNetworkIsolation::isTestProcess() {
    static const bool value = detect(std::getenv("ZENTROVA_TEST_PROCESS"), readFile("/proc/self/cmdline"));
    return value;
}

const platform::Url& TestNetworkIsolation::deadServerURL() {
    static const platform::Url url = [] {
        platform::Url u;
        u.scheme = "http";
        u.host = "127.0.0.1";
        u.port = 1;
        return u;
    }();
    return url;
}

bool TestNetworkIsolation::isLoopback(const std::optional<std::string>& host) {
    if (!host)
        return false;
    std::string h = *host;
    std::transform(h.begin(), h.end(), h.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (h == "localhost" || h == "::1" || h == "[::1]")
        return true;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        auto dot = h.find('.', start);
        pieces.push_back(h.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (pieces.size() != 4 || pieces[0] != "127")
        return false;
    return std::all_of(pieces.begin(), pieces.end(), isOctet);
}

std::optional<std::string> TestNetworkIsolation::violation(const std::optional<platform::Url>& url) {
    if (!isTestProcess())
        return std::nullopt;
    std::optional<std::string> host;
    if (url && url->hasHost())
        host = url->host;
    if (isLoopback(host))
        return std::nullopt;
    std::string name;
    if (const char* current = std::getenv("ZENTROVA_CURRENT_TEST"); current != nullptr)
        name = current;
    else
        name = processName();
    return "TEST NETWORK ISOLATION ASSERTION [" + name + "]: blocked non-loopback host " +
           (host ? *host : std::string("<missing>"));
}

void TestNetworkIsolation::assertAllowed(const std::optional<platform::Url>& url) {
    if (auto text = violation(url)) {
        std::fprintf(stderr, "%s\n", text->c_str());
        std::fflush(stderr);
        std::abort();
    }
}

platform::Url TestNetworkIsolation::testServerURL(const std::optional<std::string>& override) {
    if (!override)
        return deadServerURL();
    auto url = platform::Url::parse(*override);
    if (!url || (url->scheme != "http" && url->scheme != "https") || !url->hasHost() ||
        !isLoopback(url->host) || !url->user.empty() || !url->password.empty())
        return deadServerURL();
    return *url;
}

} // namespace zentrova::domain
