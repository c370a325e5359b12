/*
 * Reduces a thrown failure to the short code stored for an adapter's section. The exception_ptr
 * overload rethrows to recover the error's type and hands it to the other overload, which tries
 * the known classes in turn. Whatever matches none of them becomes "failed".
 */
#include "app/Usage/AdapterError.hpp"

#include "app/Usage/CCUsageError.hpp"
#include "app/Usage/SQLiteReadError.hpp"
#include "app/Usage/UsageReportError.hpp"

namespace zentrova::app {

std::string AdapterError::code(const std::exception& error) {
    if (auto adapter = dynamic_cast<const AdapterError*>(&error))
        return std::string(adapter->wireCode());
    // A failed launch, a nonzero exit and empty output have no code of their own and fall through
    // to "failed".
    if (auto tool = dynamic_cast<const CCUsageError*>(&error)) {
        if (tool->code() == CCUsageError::Code::notBundled)
            return "not-bundled";
        if (tool->code() == CCUsageError::Code::timedOut)
            return "timeout";
    }
    if (dynamic_cast<const UsageReportError*>(&error) != nullptr)
        return "parse-incompatible";
    if (auto database = dynamic_cast<const SQLiteReadError*>(&error)) {
        switch (database->code()) {
        case SQLiteReadError::Code::cannotOpen:
            return "source-unreadable";
        case SQLiteReadError::Code::locked:
            return "source-locked";
        case SQLiteReadError::Code::queryFailed:
            return "parse-incompatible";
        }
    }
    return "failed";
}

std::string AdapterError::code(const std::exception_ptr& error) {
    try {
        // Rethrowing a null pointer is undefined, so null skips it.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return code(e);
    } catch (...) {
        // Not a std::exception: the generic code below.
    }
    return "failed";
}

} // namespace zentrova::app
