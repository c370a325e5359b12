#include "domain/TestNetworkIsolation.hpp"

#include "domain/Security/ViolationHandlers.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/http/URLError.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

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

/// A decimal from 0 to 255 written without leading zeros.
bool isOctet(std::string_view piece) {
    if (piece.empty() || piece.size() > 3 || (piece.size() > 1 && piece.front() == '0'))
        return false;
    int value = 0;
    for (unsigned char c : piece) {
        if (std::isdigit(c) == 0)
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    return text.size() == lowerCase.size() &&
           std::equal(text.begin(), text.end(), lowerCase.begin(),
                      [](unsigned char a, char b) { return static_cast<char>(std::tolower(a)) == b; });
}

// Every request of a test process passes here: no copy of the host is made.
bool isLoopbackHost(std::string_view host) {
    if (equalsIgnoringCase(host, "localhost") || host == "::1" || host == "[::1]")
        return true;
    if (!host.starts_with("127."))
        return false;
    int pieces = 0;
    for (std::string_view rest = host;; ++pieces) {
        auto dot = rest.find('.');
        if (!isOctet(rest.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    return pieces == 3;
}

std::optional<std::string> violationOf(const platform::Url* url) {
    if (!TestNetworkIsolation::isTestProcess())
        return std::nullopt;
    const bool hasHost = url != nullptr && url->hasHost();
    if (hasHost && isLoopbackHost(url->host))
        return std::nullopt;
    std::string name;
    if (const char* current = std::getenv("ZENTROVA_CURRENT_TEST"); current != nullptr)
        name = current;
    else
        name = processName();
    return "TEST NETWORK ISOLATION ASSERTION [" + name + "]: blocked non-loopback host " +
           (hasHost ? url->host : std::string("<missing>"));
}

// A violation stops the process, unless the one-machine mode's handler is set: it hears of it and
// the request fails as an offline one.
void stopOrRefuse(const std::optional<std::string>& violation, const platform::Url* url) {
    if (!violation)
        return;
    if (auto handler = ViolationHandlers::network()) {
        (*handler)(*violation, url ? std::optional<platform::Url>(*url) : std::nullopt);
        throw platform::URLError(platform::URLError::Code::notConnectedToInternet, *violation,
                                 url ? url->string() : std::string());
    }
    std::fprintf(stderr, "%s\n", violation->c_str());
    std::fflush(stderr);
    std::abort();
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
    return host && isLoopbackHost(*host);
}

std::optional<std::string> TestNetworkIsolation::violation(const std::optional<platform::Url>& url) {
    return violationOf(url ? &*url : nullptr);
}

void TestNetworkIsolation::assertAllowed(const std::optional<platform::Url>& url) {
    stopOrRefuse(violationOf(url ? &*url : nullptr), url ? &*url : nullptr);
}

void TestNetworkIsolation::assertAllowed(const platform::Url& url) {
    stopOrRefuse(violationOf(&url), &url);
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
