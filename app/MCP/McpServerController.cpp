#include "app/MCP/McpServerController.hpp"

#include "app/MCP/McpEndpointStore.hpp"
#include "app/MCP/McpSocket.hpp"
#include "app/MCP/McpToolRouter.hpp"

#include <unistd.h>

using zentrova::platform::Async;

namespace zentrova::app::mcp {

namespace {

std::string trimSpacesAndTabs(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> header(const McpHTTPRequest& request, const char* name) {
    auto value = request.header(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::optional<std::string> firstHeader(const McpHTTPRequest& request, const char* name,
                                       const char* fallback) {
    auto value = header(request, name);
    return value ? value : header(request, fallback);
}

} // namespace

Async<McpHTTPResponse> McpServerController::answerHTTP(std::shared_ptr<McpMessageDispatcher> dispatcher,
                                                       McpHTTPRequest request) {
    auto meta = metadata(request);
    auto handling = dispatcher->handle(std::move(request.body), std::move(meta));
    auto outcome = co_await std::move(handling);
    co_return McpHTTPResponse{outcome.status, std::move(outcome.body), "application/json; charset=utf-8", {}};
}

McpServerController::McpServerController(std::shared_ptr<McpEndpointStore> store,
                                         std::shared_ptr<const McpToolRouter> router, Options options)
    : store_(std::move(store))
    , router_(std::move(router))
    , options_(std::move(options)) {
    if (!options_.pid)
        options_.pid = [] { return static_cast<std::int64_t>(::getpid()); };
}

McpServerController::~McpServerController() {
    stop();
}

void McpServerController::start() {
    auto store = store_;
    auto dispatcher = std::make_shared<McpMessageDispatcher>(
        [store]() -> std::optional<std::string> {
            try {
                return store->currentToken();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        router_, options_.internalTools, options_.internalCaller);
    try {
        store_->ensureDirectory();
        auto unixServer = std::make_unique<McpUnixSocketServer>(
            store_->socketPath().string(), static_cast<std::uint32_t>(::getuid()),
            [dispatcher](McpRequestMetadata metadata, std::string body) -> Async<McpDispatchOutcome> {
                return dispatcher->handle(std::move(body), std::move(metadata));
            },
            options_.socket);
        unixServer->start();
        {
            std::lock_guard guard(lock_);
            unixServer_ = std::move(unixServer);
        }
        auto httpServer = std::make_unique<McpHTTPServer>(
            [dispatcher](McpHTTPRequest request) { return answerHTTP(dispatcher, std::move(request)); },
            options_.http);
        auto port = httpServer->start(options_.httpHost);
        {
            std::lock_guard guard(lock_);
            httpServer_ = std::move(httpServer);
        }
        McpEndpointFile file;
        file.version = 1;
        file.kind = std::string(McpLoopback::httpScheme);
        file.url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
        file.socket = store_->socketPath().string();
        file.tokenFile = store_->tokenPath().string();
        file.pid = options_.pid();
        file.startedAt =
            std::chrono::duration_cast<std::chrono::milliseconds>(options_.now().time_since_epoch()).count();
        auto endpoint = store_->publish(file);
        std::lock_guard guard(lock_);
        currentEndpoint_ = std::move(endpoint);
    } catch (...) {
        stop();
        throw;
    }
}

void McpServerController::stop() {
    std::unique_ptr<McpHTTPServer> http;
    std::unique_ptr<McpUnixSocketServer> socket;
    {
        std::lock_guard guard(lock_);
        http = std::move(httpServer_);
        socket = std::move(unixServer_);
        currentEndpoint_.reset();
    }
    if (socket)
        socket->stop();
    if (http)
        http->stop();
    store_->remove();
}

std::optional<McpEndpoint> McpServerController::currentEndpoint() const {
    std::lock_guard guard(lock_);
    return currentEndpoint_;
}

std::size_t McpServerController::activeConnections() const {
    std::lock_guard guard(lock_);
    return (httpServer_ ? httpServer_->activeConnections() : 0) +
           (unixServer_ ? unixServer_->activeConnections() : 0);
}

McpRequestMetadata McpServerController::metadata(const McpHTTPRequest& request) {
    McpRequestMetadata out;
    if (auto authorization = request.header("authorization")) {
        std::string lower = *authorization;
        for (auto& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (lower.rfind("bearer ", 0) == 0)
            out.bearerToken = trimSpacesAndTabs(std::string_view(*authorization).substr(7));
    }
    out.host = header(request, "host");
    out.origin = header(request, "origin");
    auto url = firstHeader(request, "x-zentrova-executor-url", "x-zentrova-session-executor-url");
    auto token = firstHeader(request, "x-zentrova-executor-token", "x-zentrova-session-executor-token");
    if (url && token)
        out.context.executor = McpSessionExecutor::parse(*url, *token);
    out.context.sessionId = header(request, "x-zentrova-session-id");
    out.context.agent = header(request, "x-zentrova-agent");
    out.context.cwd = header(request, "x-zentrova-cwd");
    return out;
}

} // namespace zentrova::app::mcp
