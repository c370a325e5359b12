#include "platform/runtime/Cancellation.hpp"

#include "platform/runtime/Async.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace zentrova::platform {

bool isCancellation(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const boost::system::system_error& e) {
        return e.code() == boost::asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

} // namespace zentrova::platform
