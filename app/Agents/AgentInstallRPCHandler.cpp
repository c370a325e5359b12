/*
 * Answers install requests in two layers. The string overload decodes the JSON, hands a typed
 * request to the other overload and encodes what comes back. The typed overload resolves the
 * agent, reads its current job once and judges the action against that reading. Actions on a
 * running job go to the center and are answered with the state it returns, while a login for an
 * agent that is already installed goes past the center to a terminal command.
 */
#include "app/Agents/AgentInstallRPCHandler.hpp"

#include "app/Agents/AgentInstallDryRun.hpp"
#include "app/Agents/AgentText.hpp"
#include "kit/Agents/AgentInstallPlanner.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using kit::AgentInstallAction;
using kit::AgentInstallResponse;
using platform::Async;

namespace {

// The code is a fixed identifier for the caller to branch on; the message is the translated text
// for people.
AgentInstallResponse failure(const std::string& code, const std::string& message) {
    AgentInstallResponse r;
    r.ok = false;
    r.error = code;
    r.message = message;
    return r;
}

// An empty status is allowed: loginInstalled succeeds without any job to describe.
AgentInstallResponse success(std::optional<kit::AgentInstallStatus> status) {
    AgentInstallResponse r;
    r.ok = true;
    r.status = std::move(status);
    return r;
}

AgentInstallResponse noJob() {
    return failure("no-job", AgentText::tr("没有进行中的安装"));
}

} // namespace

// The center is used unchecked, so it must not be null. The login command may be empty;
// loginInstalled then answers "unsupported".
AgentInstallRPCHandler::AgentInstallRPCHandler(std::shared_ptr<AgentInstallControlling> center,
                                               IsInstalled isInstalled, OpenLoginCommand openLoginCommand)
    : center_(std::move(center))
    , isInstalled_(std::move(isInstalled))
    , openLoginCommand_(std::move(openLoginCommand)) {}

// A request without a jobId matches whatever job the agent has. With one, the ids must agree: a
// request for job "a" while the status holds job "b" gets "no-job", not the state of another
// install.
AgentInstallResponse AgentInstallRPCHandler::respond(const std::optional<kit::AgentInstallStatus>& status,
                                                     const kit::AgentInstallRequest& request) const {
    if (status && (!request.jobId || *request.jobId == status->jobId))
        return success(status);
    return noJob();
}

Async<std::string> AgentInstallRPCHandler::handle(std::string rawJSON) {
    AgentInstallResponse response;
    // Stays false when parsing or decoding throws; the response then already holds the failure and
    // the typed handler is not called.
    bool decoded = false;
    kit::AgentInstallRequest request;
    try {
        request = kit::AgentInstallRequest::decode(platform::json::parse(rawJSON));
        decoded = true;
    } catch (const std::exception&) {
        response = failure("bad-request", AgentText::tr("请求无效"));
    }
    if (decoded) {
        auto answer = handle(std::move(request));
        response = co_await std::move(answer);
    }
    try {
        co_return response.encode().dump();
    } catch (const std::exception&) {
        // A fixed literal needs no encoder, so the caller still gets a JSON object when encoding
        // throws.
        co_return std::string("{\"ok\":false}");
    }
}

Async<AgentInstallResponse> AgentInstallRPCHandler::handle(kit::AgentInstallRequest request) {
    auto agent = AgentCLIs::parse(platform::text::lowercased(request.agent));
    if (!agent)
        co_return failure("unknown-agent", AgentText::tr("不支持一键安装这个智能体"));
    const auto current = center_->status(*agent);
    switch (request.action) {
    case AgentInstallAction::start: {
        // The command can already be found while its job is still running, for example during the
        // wait for login. Such a start returns the running job, and only a finished or absent job
        // gives "already-installed".
        if (isInstalled_(*agent)) {
            if (current && !kit::isTerminal(current->phase))
                co_return success(current);
            co_return failure("already-installed",
                              AgentText::format("%@ 已安装", {AgentCLIs::displayName(*agent)}));
        }
        co_return success(center_->start(*agent));
    }
    case AgentInstallAction::status:
        co_return respond(current, request);
    case AgentInstallAction::cancel:
    case AgentInstallAction::confirmNode:
    case AgentInstallAction::openLogin:
    case AgentInstallAction::finish: {
        // The id check keeps a late tap meant for an earlier job from cancelling or confirming the
        // present one.
        if (!current || (request.jobId && *request.jobId != current->jobId))
            co_return noJob();
        // A missing accept counts as a refusal of Node.js, so nothing is installed without an
        // explicit yes.
        std::optional<kit::AgentInstallStatus> after;
        if (request.action == AgentInstallAction::cancel)
            after = co_await center_->cancel(*agent);
        else if (request.action == AgentInstallAction::confirmNode)
            after = co_await center_->confirmNode(*agent, request.accept.value_or(false));
        else if (request.action == AgentInstallAction::openLogin)
            after = co_await center_->openLogin(*agent);
        else
            after = co_await center_->finishLogin(*agent);
        // The job may have changed during the wait, so the returned status is matched against the
        // request again.
        co_return respond(after, request);
    }
    case AgentInstallAction::loginInstalled: {
        const auto unsupported = failure("unsupported", AgentText::tr("请在电脑上的助手里登录。"));
        // Both fields belong to requests about a job, and this action has none.
        if (request.jobId || request.accept)
            co_return unsupported;
        auto command = kit::AgentInstallPlanner::existingLoginCommand(AgentCLIs::rawValue(*agent));
        if (!command || !openLoginCommand_ || AgentInstallDryRun::enabled())
            co_return unsupported;
        if (!isInstalled_(*agent))
            co_return failure("not-installed", AgentText::tr("还没找到这个助手，请重新检测。"));
        // Before awaitingLogin the command may still be half installed; in that phase the install
        // and its verification are over, so a login can be opened.
        if (current && !kit::isTerminal(current->phase) &&
            current->phase != kit::AgentInstallPhase::awaitingLogin)
            co_return failure("busy", AgentText::tr("还在安装，完成后再登录。"));
        try {
            openLoginCommand_(*command);
        } catch (const std::exception&) {
            co_return failure("cannot-open", AgentText::tr("没能打开登录窗口，请在电脑上登录。"));
        }
        // Success means only that opening the terminal did not throw, not that anybody has logged
        // in.
        co_return success(std::nullopt);
    }
    }
    co_return failure("bad-request", AgentText::tr("请求无效"));
}

} // namespace zentrova::app
