#include "app/Inject/Service/StateFileWrites.hpp"

#include "platform/Files.hpp"

#include <cstring>
#include <exception>

namespace zentrova::app {

std::string stateFileWriteError() {
    try {
        throw;
    } catch (const platform::FileError& e) {
        return e.operation + ": " + std::strerror(e.errnoValue);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace zentrova::app
