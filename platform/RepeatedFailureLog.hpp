#pragma once
// The log line of a failure that may come back on every pass or every save: written when an
// operation starts failing or fails for another cause, not again while it keeps failing alike, and
// ready to be written again once the operation has worked. Thread-safe.

#include "platform/Log.hpp"

#include <boost/core/demangle.hpp>

#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace zentrova::platform {

class RepeatedFailureLog {
public:
    explicit RepeatedFailureLog(Logger logger)
        : logger_(std::move(logger)) {}
    RepeatedFailureLog(const RepeatedFailureLog&) = delete;
    RepeatedFailureLog& operator=(const RepeatedFailureLog&) = delete;

    /// Logs "`operation` failed (`cause`)" at error level unless the operation's last failure had
    /// the same cause and it has not worked since. `operation` says what failed in this system's
    /// terms; `cause` must hold no secret and no text from outside (a type name, a failure kind).
    void failed(std::string_view operation, std::string_view cause) {
        {
            std::lock_guard guard(lock_);
            auto [it, inserted] = failing_.try_emplace(std::string(operation), cause);
            if (!inserted) {
                if (it->second == cause)
                    return;
                it->second = cause;
            }
        }
        logger_.error(std::string(operation) + " failed (" + std::string(cause) + ")");
    }

    /// As above, with the type of the exception in flight as the cause; call it inside a handler.
    void failedWithCurrent(std::string_view operation) { failed(operation, currentExceptionType()); }

    /// The operation worked: its next failure is logged whatever the cause.
    void succeeded(std::string_view operation) {
        std::lock_guard guard(lock_);
        if (auto it = failing_.find(operation); it != failing_.end())
            failing_.erase(it);
    }

    /// The type of the exception in flight ("unknown" for one that is no std::exception), never its
    /// text: a failure's message may quote a path's contents or what the relay sent.
    static std::string currentExceptionType() {
        if (!std::current_exception())
            return "none";
        try {
            throw;
        } catch (const std::exception& e) {
            return boost::core::demangle(typeid(e).name());
        } catch (...) {
            return "unknown";
        }
    }

private:
    Logger logger_;
    std::mutex lock_;
    std::map<std::string, std::string, std::less<>> failing_;
};

} // namespace zentrova::platform
