// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/PeltoAPISessionHintProvider.hpp"

#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <memory>

namespace zentrova::app {

namespace {

platform::Async<std::string> tokenOf(std::string token) {
    co_return token;
}

} // namespace

platform::Async<std::optional<std::vector<PeltoSessionHint>>>
PeltoAPISessionHintProvider::hints(UsageAccountContext context) const {
    if (!context.masterSecret)
        co_return std::nullopt;
    std::unique_ptr<kit::AccountKeys> keys;
    try {
        keys = std::make_unique<kit::AccountKeys>(*context.masterSecret);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    std::string token = context.token;
    kit::PeltoAPI api(
        context.serverURL, [token]() { return tokenOf(token); }, session_, sleeper_);
    kit::SessionPageQuery query;
    query.limit = 100;
    std::optional<kit::SessionPage> page;
    std::exception_ptr failure;
    try {
        page = co_await api.sessions(query);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (platform::isCancellation(failure))
            std::rethrow_exception(failure);
        co_return std::nullopt;
    }
    std::vector<PeltoSessionHint> hints;
    for (const auto& session : page->sessions) {
        try {
            kit::SessionCrypto crypto(*keys, session, false);
            auto metadata = crypto.decryptMetadata(session.metadata);
            if (!metadata || !metadata->path || metadata->path->empty())
                continue;
            if (metadata->machineId && !metadata->machineId->empty() &&
                *metadata->machineId != context.machineId)
                continue;
            PeltoSessionHint hint;
            hint.path = *metadata->path;
            hint.createdAt =
                std::chrono::system_clock::time_point(std::chrono::milliseconds(session.createdAt));
            hint.updatedAt =
                std::chrono::system_clock::time_point(std::chrono::milliseconds(session.updatedAt));
            hint.claudeSessionId = metadata->claudeSessionId;
            hints.push_back(std::move(hint));
        } catch (const std::exception&) {
            // A session this account cannot open gives no hint; the others still count.
        }
    }
    co_return hints;
}

} // namespace zentrova::app
